/*
 * Publishes a video through PanoptoAPI against the fake site and checks the one final report, the
 * requests in their order and what was stored. The fixture gives the API a test account and a
 * small video; publish starts a run and waits for its end, while start leaves it running so that a
 * test can interfere. A run goes through login, folder lookup, session creation, file upload, the
 * request that ends the upload and status polling. Tests change one route or the status answers to
 * make a chosen step fail, wait or repeat. The polling limit sits in the shared user defaults, so
 * tests that set it remove it again.
 */
#include "PanoptoFakeSite.h"
#include "PanoptoTestSupport.h"

#include <QRXSharingPlugins/Panopto/PanoptoAPI.h>
#include <QRXSharingPlugins/Panopto/PanoptoConstants.h>

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// The API reports a QRXError, so the expected value is built from the domain text and the enum's
// number. A changed domain or a renumbered enum fails the tests.
QRXError panoptoError(PanoptoError error)
{
    return QRXError(QStringLiteral("QRXSharing.PanoptoError"), qint64(error));
}

QRXError httpError(qint64 status)
{
    return QRXError(QStringLiteral("QRXSharing.HTTPResponseError"), status);
}

class PanoptoPublishTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening() && dir.isValid());
        // The space in the name makes the publish cover a file name that needs encoding in a URL.
        video = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Clip 1.mp4")));
        QFile file(video.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'v'));
        // Closing flushes the data, so the upload sees all 300,000 bytes.
        file.close();
        api = std::make_shared<PanoptoAPI>();
        api->setAccount(makeAccount(server.baseURL()));
    }

    // Collects what one run reports. The callbacks write to it by reference, so it must stay alive
    // until the run has ended.
    struct Outcome
    {
        // Counts the final reports; a correct run makes exactly one.
        int calls = 0;
        std::optional<QString> link;
        std::optional<QRXError> error;
        QList<double> progress;
    };

    // Starts a publish whose reports go into `outcome`.
    void start(Outcome &outcome, const std::optional<QUrl> &captions = std::nullopt)
    {
        api->upload(video, QStringLiteral("Title"), QStringLiteral("Words"), captions,
                    [&outcome](const std::optional<QString> &link, const std::optional<QRXError> &error) {
                        ++outcome.calls;
                        outcome.link = link;
                        outcome.error = error;
                    },
                    [&outcome](double fraction) { outcome.progress << fraction; });
    }

    // Waits for the final report, then handles events once more so that a queued second report
    // would show up in the count.
    Outcome publish(const std::optional<QUrl> &captions = std::nullopt, int timeoutMs = 20000)
    {
        Outcome outcome;
        start(outcome, captions);
        EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, timeoutMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(outcome.calls, 1);
        return outcome;
    }

    // Comes first so that the in-memory key chain is in place before the API object exists and
    // goes away after it.
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXLoopbackServer server;
    PanoptoFakeSite site{server};
    QTemporaryDir dir;
    QUrl video;
    std::shared_ptr<PanoptoAPI> api;
};

TEST_F(PanoptoPublishTest, PublishRunsTheWholeChainAndGivesTheViewerLink)
{
    const Outcome outcome = publish();
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.link, server.baseURL().toString() + QStringLiteral("/Panopto/Pages/Viewer.aspx?id=session-9"));
    // The manifest ucs.xml goes up before the video. Each file takes a create, a single part and a
    // complete request, because both are smaller than one part.
    EXPECT_EQ(site.calls(), (QStringList{
        "GET /Panopto/api/v1/auth/legacyLogin",
        "POST /Panopto/PublicAPI/4.6/SessionManagement.svc",
        "POST /Panopto/PublicAPI/REST/sessionUpload",
        "POST /store/up/ucs.xml", "PUT /store/up/ucs.xml", "POST /store/up/ucs.xml",
        "POST /store/up/Clip 1.mp4", "PUT /store/up/Clip 1.mp4", "POST /store/up/Clip 1.mp4",
        "PUT /Panopto/PublicAPI/REST/sessionUpload/upload-1",
        "GET /Panopto/PublicAPI/REST/sessionUpload/upload-1",
    }));
    // The indexes follow the list above: 0 is the login, 1 the folder lookup, 2 the session
    // creation and 9 the request that ends the upload.
    const QList<QRXLoopbackRequest> requests = server.requests();
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
    // The first 17 characters are the cookie's name, the equals sign and "cookie-"; they show that
    // the login's cookie is passed on to the folder lookup.
    EXPECT_EQ(requests[1].header("Cookie").left(17), ".ASPXAUTH=cookie-");
    EXPECT_TRUE(requests[1].body.contains("<userId>user-1</userId>"));
    EXPECT_TRUE(requests[2].body.contains("\"FolderId\":\"folder-1\""));
    EXPECT_TRUE(requests[9].body.contains("\"State\":1"));
    // This is the ID from the session creation answer. The link above uses another one, session-9,
    // which only the status answer supplies.
    EXPECT_EQ(api->sessionId(), QStringLiteral("upload-1"));
    ASSERT_FALSE(outcome.progress.isEmpty());
    EXPECT_DOUBLE_EQ(outcome.progress.last(), 1.0);
    EXPECT_EQ(site.objects().value(QStringLiteral("Clip 1.mp4")).size(), 300000);
}

TEST_F(PanoptoPublishTest, ManifestDescribesTheVideoAndEscapesTexts)
{
    const QDateTime date(QDate(2026, 12, 26), QTime(5, 6, 7), QTimeZone::utc());
    const QString withCaptions = PanoptoAPI::manifestContents(QStringLiteral("a&b.mp4"), QStringLiteral("T <1>"),
                                                              QStringLiteral("D & E"), QStringLiteral("c.txt"), date);
    const QStringList lines = withCaptions.split(QLatin1Char('\n'));
    // The checks below address lines by index, so a line added to the manifest shifts them all.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("/UniversalCaptureSpecification/v1\">")));
    EXPECT_EQ(lines[2], QStringLiteral("   <Title>T &lt;1&gt;</Title>"));
    EXPECT_EQ(lines[3], QStringLiteral("   <Description>D &amp; E</Description>"));
    // The date is given in UTC and is written with a Z and without fractions of a second.
    EXPECT_EQ(lines[4], QStringLiteral("   <Date>2026-12-26T05:06:07Z</Date>"));
    EXPECT_EQ(lines[9], QStringLiteral("         <File>a&amp;b.mp4</File>"));
    EXPECT_EQ(lines[12], QStringLiteral("               <Transcript><File>c.txt</File></Transcript>"));
    EXPECT_EQ(lines[16], QStringLiteral("</Session>"));
    QXmlStreamReader reader(withCaptions);
    // atEnd also turns true on a parse error, so the loop ends for broken XML too and hasError
    // tells the two apart.
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError());

    const QStringList plain = PanoptoAPI::manifestContents(QStringLiteral("v.mp4"), QStringLiteral("T"), QString(),
                                                           std::nullopt, date).split(QLatin1Char('\n'));
    // Without captions the transcript line keeps its place and holds just its indent of 15 spaces,
    // so the line numbers are the same in both forms.
    EXPECT_EQ(plain[12], QString(15, QLatin1Char(' ')));
}

TEST_F(PanoptoPublishTest, CaptionsAreUploadedAsAThirdFile)
{
    const QUrl captions = QUrl::fromLocalFile(dir.filePath(QStringLiteral("subs.txt")));
    QFile file(captions.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:00,000 --> 00:00:01,000\nhi\n");
    file.close();
    EXPECT_FALSE(publish(captions).error.has_value());
    // QFile::size also works on a closed file, as it then looks the size up by name.
    EXPECT_EQ(site.objects().value(QStringLiteral("subs.txt")).size(), file.size());
    // The manifest names the captions by bare file name, which is also the name of the stored
    // object.
    EXPECT_TRUE(site.objects().value(QStringLiteral("ucs.xml")).contains("<Transcript><File>subs.txt</File></Transcript>"));
}

// Each case sets the status answers and runs a full publish. A session id or state 4 ends the
// polling well, state 5 ends it as failed, and an answer of 429 only leads to another poll,
// whereas 500 ends the run with that status.
TEST_F(PanoptoPublishTest, StatusPollingDecidesTheOutcome)
{
    struct Case
    {
        const char *name;
        QList<QRXLoopbackResponse> answers;
        // An empty string here means success without a viewer link; nullopt means that no link was
        // reported because the run failed.
        std::optional<QString> link;
        std::optional<QRXError> error;
        qsizetype polls;
    };
    const auto status = [](qint64 state, std::optional<QString> id) {
        return QRXLoopbackResponse::json(200, PanoptoFakeSite::statusAnswer(state, id));
    };
    const Case cases[] = {
        {"done without a session", {status(4, std::nullopt)}, QString(), std::nullopt, 1},
        {"failed state wins over a session id", {status(5, QStringLiteral("s"))}, std::nullopt,
         panoptoError(PanoptoError::uploadFailed), 1},
        {"busy, then a session id", {QRXLoopbackResponse::withStatus(429), status(2, std::nullopt), status(3, QStringLiteral("s2"))},
         server.baseURL().toString() + QStringLiteral("/Panopto/Pages/Viewer.aspx?id=s2"), std::nullopt, 3},
        {"server error", {QRXLoopbackResponse::withStatus(500)}, std::nullopt, httpError(500), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        site.setStatusAnswers(c.answers);
        // Without this the poll count would include the polls of the cases before.
        server.clearRequests();
        const Outcome outcome = publish();
        EXPECT_EQ(outcome.link, c.link);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(site.calls().count(QStringLiteral("GET /Panopto/PublicAPI/REST/sessionUpload/upload-1")), c.polls);
    }
}

// The session creation refuses the account's first token, which must lead to one renewal and one
// repeat with the new token. The renewed account has to be both in the API object and in the key
// chain, or the next start would use the old token again.
TEST_F(PanoptoPublishTest, ExpiredTokenIsRenewedOnceAndTheRequestResent)
{
    const QString renewedToken = siteToken(server.baseURL(), QStringLiteral("user-1"), QStringLiteral("Ada"));
    server.route("POST", QStringLiteral("/Panopto/oauth2/connect/token"),
                 QRXLoopbackResponse::json(200, tokenAnswer(renewedToken)));
    // The handler uses the test's locals by reference, which holds because publish waits here for
    // the end of the run.
    server.route("POST", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload"), [&](const QRXLoopbackRequest &request) {
        if (request.header("Authorization") != "Bearer " + renewedToken.toUtf8())
            return QRXLoopbackResponse::withStatus(401);
        return QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{
            {QStringLiteral("ID"), QStringLiteral("upload-1")},
            {QStringLiteral("UploadTarget"), server.url(QStringLiteral("/store/up")).toString()},
            {QStringLiteral("FolderId"), QStringLiteral("folder-1")}}));
    });
    const Outcome outcome = publish();
    EXPECT_FALSE(outcome.error.has_value());
    const QStringList calls = site.calls();
    EXPECT_EQ(calls.count(QStringLiteral("POST /Panopto/oauth2/connect/token")), 1);
    // The first request gets 401 with the old token, the second 200 with the renewed one.
    EXPECT_EQ(calls.count(QStringLiteral("POST /Panopto/PublicAPI/REST/sessionUpload")), 2);
    EXPECT_EQ(api->account()->accessToken, renewedToken);
    EXPECT_EQ(PanoptoAccount::fromJSON(keychain.store().items().value(0).data), api->account());

    // A second refusal after the resend is final.
    server.clearRequests();
    // A 403 is handled like a 401: the token is renewed once more and the request sent again. The
    // route refuses that one too, so its status becomes the result.
    server.route("POST", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload"), QRXLoopbackResponse::withStatus(403));
    EXPECT_EQ(publish().error, httpError(403));
    EXPECT_EQ(site.calls().count(QStringLiteral("POST /Panopto/PublicAPI/REST/sessionUpload")), 2);
    EXPECT_EQ(site.calls().count(QStringLiteral("POST /Panopto/oauth2/connect/token")), 1);
}

// Each case breaks one step and names the error it must give. Only a refused token renewal may
// drop the account; the other failures have to keep it. The last case fails after the files are
// stored, at the request that ends the upload.
TEST_F(PanoptoPublishTest, FailuresBeforeTheUpload)
{
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        QRXLoopbackResponse answer;
        QRXError error;
        bool signedOut;
    };
    const Case cases[] = {
        {"refresh refused signs out", "POST", QStringLiteral("/Panopto/oauth2/connect/token"), QRXLoopbackResponse::withStatus(400),
         panoptoError(PanoptoError::authenticationFailed), true},
        {"folder answer not XML", "POST", QStringLiteral("/Panopto/PublicAPI/4.6/SessionManagement.svc"),
         QRXLoopbackResponse::withStatus(200, "{}"),
         QRXError(QStringLiteral("QRXSharing.RequestError"), qint64(RequestError::invalidResponseError)), false},
        {"no folder", "POST", QStringLiteral("/Panopto/PublicAPI/4.6/SessionManagement.svc"),
         QRXLoopbackResponse::withStatus(200, PanoptoFakeSite::folderAnswer("")), panoptoError(PanoptoError::folderNotFound), false},
        {"end refused", "PUT", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload/upload-1"),
         QRXLoopbackResponse::withStatus(500), httpError(500), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the working routes back in place of the answer that the previous case broke.
        PanoptoFakeSite fresh(server);
        // The first case signs the API out, so each round starts with a new account.
        api->setAccount(makeAccount(server.baseURL()));
        // The token request is only sent after a refusal, so the login has to answer 401 for the
        // renewal to be tried at all.
        if (c.signedOut)
            server.route("GET", QStringLiteral("/Panopto/api/v1/auth/legacyLogin"), QRXLoopbackResponse::withStatus(401));
        server.route(c.method, c.path, c.answer);
        EXPECT_EQ(publish().error, c.error);
        EXPECT_EQ(api->account().has_value(), !c.signedOut);
    }

    // Without an account nothing is sent and the answer comes at once.
    server.clearRequests();
    api->setAccount(std::nullopt);
    int calls = 0;
    std::optional<QRXError> error;
    api->upload(video, QStringLiteral("T"), QString(), std::nullopt,
                [&](const std::optional<QString> &, const std::optional<QRXError> &e) {
                    ++calls;
                    error = e;
                },
                {});
    // Checked without running the event loop, so the callback must have been called inside upload
    // itself.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, panoptoError(PanoptoError::notSignedIn));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PanoptoPublishTest, ManifestThatCannotBeWrittenEndsTheRunAfterTheSessionStarted)
{
    // qgetenv gives an empty value both for an unset and for an empty variable, so this flag is
    // needed to restore the right one.
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    // The manifest is written below the temporary folder. With a plain file in its place nothing
    // can be created there, while the fixture's own folder exists already and is not affected.
    qputenv("TMPDIR", video.toLocalFile().toUtf8());   // a file, not a folder
    const Outcome outcome = publish();
    if (hadTemp)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(outcome.error, panoptoError(PanoptoError::uploadFailed));
    // The session creation was sent before the manifest failed, but no file reached the store.
    EXPECT_TRUE(site.calls().contains(QStringLiteral("POST /Panopto/PublicAPI/REST/sessionUpload")));
    EXPECT_TRUE(site.objects().isEmpty());
}

TEST_F(PanoptoPublishTest, CancelEndsTheRunAndASecondRunIsRefusedMeanwhile)
{
    // The store still answers the create request, but the part gets no answer, so the run hangs in
    // the middle of a file.
    server.route("PUT", QStringLiteral("/store/up/*"), QRXLoopbackResponse::stall());
    Outcome outcome;
    start(outcome);
    ASSERT_TRUE(waitUntil([&] { return site.calls().contains(QStringLiteral("POST /store/up/ucs.xml")); }, 10000));
    // The wait above ends with the create request; this leaves time for the part request to go
    // out, so the cancel meets a running transfer.
    QTest::qWait(100);

    std::optional<QRXError> second;
    api->upload(video, QStringLiteral("T"), QString(), std::nullopt,
                [&](const std::optional<QString> &, const std::optional<QRXError> &e) { second = e; }, {});
    // The refusal comes inside the call, as no events are handled in between. It must leave the
    // first run alone, which is then ended by the cancel below.
    EXPECT_EQ(second, QRXError(QStringLiteral("QRXSharing.RequestError"), qint64(RequestError::networkTaskInProgress)));

    api->cancelUpload();
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain(), QStringLiteral("NSURLErrorDomain"));
    EXPECT_EQ(outcome.error->code(), -999);
    // Releases the requests that the stall left open on the server.
    server.dropStalled();
}

// A publish that the site never finishes ends, by a cancel between two polls, a cancel while the
// store is asked for an upload, or the polling bound; it reports once, nothing more is sent, and
// the next publish runs.
TEST_F(PanoptoPublishTest, NoPublishRunsForEverAndTheNextOneRuns)
{
    const QString statusPath = QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload/upload-1");
    const auto polls = [&] { return site.calls().count(QStringLiteral("GET ") + statusPath); };
    struct Case
    {
        const char *name;
        double pollingLimitSeconds;   // 0: the default
        bool stallTheCreateRequest;
        bool cancel;                  // once the run waits (between polls, or on the create request)
        QString domain;
        qint64 code;
    };
    // -999 is the code for a cancelled request and -1001 the one for a timeout. The limit of 1.2
    // seconds leaves room for a second poll, which the test checks below.
    const Case cases[] = {
        {"cancel between two polls", 0, false, true, QStringLiteral("NSURLErrorDomain"), -999},
        {"cancel during the create request", 0, true, true, QStringLiteral("NSURLErrorDomain"), -999},
        {"polling bound reached", 1.2, false, false, QStringLiteral("NSURLErrorDomain"), -1001},
    };
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanoptoFakeSite fresh(server);
        server.clearRequests();
        // State 2 without a session id repeats for every poll, so the run can never finish by
        // itself.
        fresh.setStatusAnswers({QRXLoopbackResponse::json(200, PanoptoFakeSite::statusAnswer(2, std::nullopt))});
        if (c.pollingLimitSeconds > 0)
            defaults.setObject(c.pollingLimitSeconds, PanoptoConstants::statusPollingLimitKey());
        if (c.stallTheCreateRequest)
            server.route("POST", QStringLiteral("/store/up/*"), QRXLoopbackResponse::stall());

        Outcome outcome;
        start(outcome);
        if (c.cancel) {
            // Login, folder lookup and session creation are 3 requests, so the fourth is the
            // stalled create request for the manifest.
            ASSERT_TRUE(waitUntil([&] { return c.stallTheCreateRequest ? server.requestCount() >= 4 : polls() >= 1; }, 10000));
            QTest::qWait(200);   // the run now waits: for the next poll, or for the store's answer
            api->cancelUpload();
            QCoreApplication::processEvents();
            // The short limit of 300 ms is the point of the check: a cancel must not wait for the
            // next poll or for the store's answer.
            EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 300)) << "a cancel ends the run at once";
        } else {
            EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
            EXPECT_GE(polls(), 2);
        }
        // The defaults are shared by the whole process; left in place, the short limit would also
        // apply to the publish below.
        defaults.removeObjectForKey(PanoptoConstants::statusPollingLimitKey());
        server.dropStalled();
        // Taken after the stalled requests are dropped, so anything the run still sends later
        // shows up as a difference.
        const qsizetype sent = server.requestCount();
        QTest::qWait(1300);   // longer than the pause between two polls
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(server.requestCount(), sent) << "nothing is sent after the end";
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->domain(), c.domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        if (c.code == -1001) {
            EXPECT_EQ(outcome.error->localizedDescription(), QStringLiteral("Panopto did not finish processing the video."));
        }
        if (c.stallTheCreateRequest) {
            EXPECT_TRUE(site.objects().isEmpty()) << "no part follows a cancelled create request";
        }

        // The latch is free again.
        PanoptoFakeSite finishing(server);
        const Outcome next = publish();
        // The message is only put together when the check fails, and then the error is present, so
        // reading it here is fine.
        EXPECT_FALSE(next.error.has_value()) << next.error->localizedDescription().toStdString();
        EXPECT_EQ(next.link, server.baseURL().toString() + QStringLiteral("/Panopto/Pages/Viewer.aspx?id=session-9"));
    }
}

// The setting is a number of seconds and may have a fraction: 0.5 gives 500 ms. Zero, negative
// numbers, text that is no number and a missing value all fall back to 30 minutes, so no setting
// can turn the limit off or make it end at once.
TEST(PanoptoConstantsTest, StatusPollingLimitIsASettingWithADefaultOfHalfAnHour)
{
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    const QString key = PanoptoConstants::statusPollingLimitKey();
    EXPECT_EQ(key, QStringLiteral("PanoptoStatusPollingLimit"));
    const std::pair<QVariant, std::chrono::milliseconds> cases[] = {
        {QVariant(), std::chrono::minutes(30)},
        {QVariant(90), std::chrono::seconds(90)},
        {QVariant(0.5), std::chrono::milliseconds(500)},
        {QVariant(0), std::chrono::minutes(30)},
        {QVariant(-5), std::chrono::minutes(30)},
        {QVariant(QStringLiteral("soon")), std::chrono::minutes(30)},
    };
    for (const auto &[value, expected] : cases) {
        // An invalid QVariant stands for a setting that is absent, so the key is removed instead
        // of stored.
        if (value.isValid())
            defaults.setObject(value, key);
        else
            defaults.removeObjectForKey(key);
        EXPECT_EQ(PanoptoConstants::statusPollingLimit(), expected) << value.toString().toStdString();
    }
    // Leaves the shared defaults without the key, since the last case stored a text under it.
    defaults.removeObjectForKey(key);
}

} // namespace
