/*
 * Runs Dropbox shares from the handler's entry call to the outcome that the progress delegate
 * receives, mostly against a fake client that records its calls, and in two tests against the
 * loopback HTTP server. The fixture links an account, gives the profile the same id and prepares a
 * capture file; a test then adjusts these shared objects, starts a share and waits for its
 * outcome. After that it compares the recorded calls or requests, the progress reports, the
 * clipboard and the profile with what the share should have left behind. Tests with several shares
 * put in a new delegate and handler for each, so that outcomes don't mix.
 */
#include "DropboxFakeClient.h"
#include "DropboxTestFixture.h"

#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/Dropbox/DropboxProfile.h>
#include <QRXSharingPlugins/Dropbox/DropboxPublicShareHandler.h>
#include <QRXSharingPlugins/Dropbox/DropboxTokenStore.h>
#include <QRXSharingPlugins/Dropbox/DropboxViewController.h>

#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include "ui_DropboxViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>
#include <QPushButton>
#include <QUrlQuery>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// The host's authentication delegate: keeps the sign-in callback for the test to call.
class FakeAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    QRX_OBJECT(FakeAuthDelegate)

public:
    // Success and failure add to the same counter, because the sign-in test wants neither to be
    // called by a share.
    void authenticationSucceededForProfileDict(const QVariantMap &) override { ++reports; }
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &) override { ++reports; }
    // Nothing is answered here: the share stays suspended until the test calls the stored
    // callback, so the test decides when and how the sign-in ends.
    void authenticationRequiredForProfile(const QRXProfilePtr &, Callback callbackHandler) override
    {
        ++requests;
        callback = std::move(callbackHandler);
    }

    // The sign-in test waits for this to become 1 before it uses the callback, which is empty
    // until then.
    int requests = 0;
    int reports = 0;
    Callback callback;
};

QRX_DEFINE_CLASS(FakeAuthDelegate)

class DropboxShareTest : public DropboxServiceTest
{
protected:
    // The base set-up comes first because it stores the server addresses and app key. The account
    // is then linked under the id that the profile gets, so a test starts signed in unless it
    // unlinks.
    void SetUp() override
    {
        DropboxServiceTest::SetUp();
        fake->id = QLatin1String(accountId);
        // The capture copies the shared pointer, so whatever the two arguments are, the handler
        // gets the very object the test holds. Changes a test makes to the fake later, such as an
        // upload error, therefore reach a share already set up.
        DropboxClientsManager::setClientFactory([fake = fake](const QString &, const QString &) { return fake; });
        link();
        profile->setUserId(QLatin1String(accountId));
        capture->setTitle(QStringLiteral("Report"));
        setCaptureFile(QStringLiteral("Screen Shot.png"), 5000);
        // A known text on the clipboard lets a test tell a share that wrote a link from one that
        // left the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // A sparse file of the size: only its length matters to the fake client.
    void setCaptureFile(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // In a helper an ASSERT leaves just the helper: the calling test records the failure but
        // runs on with the previous capture file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        capture->setFileURL(QUrl::fromLocalFile(path));
    }

    // Starts a share with whatever capture, delegate, handler and profile the fixture holds now,
    // and blocks until it ends. Without an argument there is no authentication delegate, which is
    // enough while the profile is signed in.
    QVector<QRXTestProgressDelegate::Event> share(const QRXAuthDelegatePtr &auth = nullptr)
    {
        handler->shareCaptureWithAuthDelegate(capture, delegate, auth, profile);
        return finish();
    }

    QVector<QRXTestProgressDelegate::Event> finish()
    {
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. After a timeout the callers' check of the outcome count stops the test.
        EXPECT_TRUE(delegate->waitForOutcome(10000));
        // Runs the event loop a little longer, so that a second outcome arriving late would show
        // up in the count the tests compare with 1.
        QTest::qWait(30);
        return delegate->outcomes();
    }

    // Picks the progress events out of the delegate's mixed record and keeps their order, so
    // first() and last() are the earliest and latest report.
    QVector<QRXTestProgressDelegate::Event> progress() const
    {
        QVector<QRXTestProgressDelegate::Event> found;
        for (const auto &event : delegate->events()) {
            if (event.kind == Kind::Progress)
                found.append(event);
        }
        return found;
    }

    // Created with the fixture object, before SetUp runs, because SetUp copies this pointer into
    // the client factory.
    std::shared_ptr<DropboxFakeClient> fake = std::make_shared<DropboxFakeClient>();
    std::shared_ptr<DropboxProfile> profile = std::make_shared<DropboxProfile>();
    std::shared_ptr<QRXSharingCaptureInfo> capture = std::make_shared<QRXSharingCaptureInfo>();
    std::shared_ptr<QRXTestProgressDelegate> delegate = std::make_shared<QRXTestProgressDelegate>();
    // Replaced together with the delegate when a test shares again, so a later share starts with
    // no state from the earlier one.
    std::shared_ptr<DropboxPublicShareHandler> handler = std::make_shared<DropboxPublicShareHandler>();
};

// Follows one small upload through all its visible effects: messages, calls in order, clipboard,
// capture and progress.
TEST_F(DropboxShareTest, IntoTheRootWithALinkOnThePasteboard)
{
    // An entry that is there before the share, so that the comparison further down shows the share
    // replacing the whole map and not adding to it.
    capture->setProfileSpecificInfo({{QStringLiteral("product"), QStringLiteral("Framix")}});
    const auto outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Succeeded);
    EXPECT_EQ(outcomes[0].message->string(), QStringLiteral("The link to your capture is ready to be pasted."));
    EXPECT_EQ(fake->operations(), (QStringList{QStringLiteral("upload"), QStringLiteral("link")}));
    // The name comes from the title and the extension from the file: "Report" and "Screen
    // Shot.png" give /Report.png.
    EXPECT_EQ(fake->calls[0].path, QStringLiteral("/Report.png"));
    EXPECT_EQ(fake->calls[0].commit.autorename, true);
    EXPECT_EQ(fake->calls[0].data.length, 5000u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fake->link);
    EXPECT_EQ(capture->uploadURL(), QUrl(fake->link));
    // The product entry is gone and the link is the sole entry left.
    EXPECT_EQ(capture->profileSpecificInfo(), (QVariantMap{{QStringLiteral("shareURL"), fake->link}}));
    const auto reports = progress();
    ASSERT_GE(reports.size(), 2);
    // The first report comes before any byte count is known: a token 1% with a total of 0. Code
    // that divides by the total has to allow for that. Byte counts follow, ending at 5000 of 5000.
    EXPECT_FLOAT_EQ(reports.first().progress, 0.01f);
    EXPECT_EQ(reports.first().totalSize, 0);
    EXPECT_EQ(reports.last().bytesSent, 5000);
    EXPECT_EQ(reports.last().totalSize, 5000);
}

// Checks how the default folder, the title and the file's extension combine into the upload path,
// and when a folder is created first.
TEST_F(DropboxShareTest, FolderAndFileNames)
{
    struct Case
    {
        const char *name;
        // No value means that no folder was chosen, and the upload goes to the root.
        std::optional<QString> folder;
        QString file;
        QString title;
        QString path;
        // Says whether a createFolder call must come before the upload, which also moves the
        // upload to index 1 of the recorded calls.
        bool createsFolder;
    };
    // The folder name "Dropbox" stands for the root and not for a folder of that name. A file
    // without an extension still gets the dot, giving "/Report.". Slashes in a title become
    // dashes, so "../A/B" turns into "..-A-B" and can't lead out of the folder.
    const Case cases[] = {
        {"root by name", QStringLiteral("Dropbox"), QStringLiteral("a.mov"), QStringLiteral("Report"), QStringLiteral("/Report.mov"), false},
        {"chosen folder", QStringLiteral("/Work/Shots"), QStringLiteral("a.png"), QStringLiteral("Report"), QStringLiteral("/Work/Shots/Report.png"), true},
        {"no extension", std::nullopt, QStringLiteral("capture"), QStringLiteral("Report"), QStringLiteral("/Report."), false},
        {"separator in the title", std::nullopt, QStringLiteral("a.png"), QStringLiteral("../A/B"), QStringLiteral("/..-A-B.png"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by all cases, and the indexes below count from the first call of the
        // current case.
        fake->calls.clear();
        profile->setDefaultFolderName(c.folder);
        capture->setTitle(c.title);
        setCaptureFile(c.file, 10);
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler = std::make_shared<DropboxPublicShareHandler>();
        ASSERT_EQ(share().size(), 1);
        QStringList expected{QStringLiteral("upload"), QStringLiteral("link")};
        if (c.createsFolder)
            expected.prepend(QStringLiteral("createFolder"));
        EXPECT_EQ(fake->operations(), expected);
        // With a folder to create, calls[0] is createFolder and calls[1] the upload; without one
        // the upload is calls[0].
        EXPECT_EQ(fake->calls[c.createsFolder ? 1 : 0].path, c.path);
    }
}

// Sizes around the single-request limit and the chunk size; the file is sparse.
struct ChunkCase
{
    qint64 size;
    // The expected calls without the link request, which the test removes before it compares.
    QStringList operations;
    // The bytes carried by each upload call, in call order. They must add up to size.
    QList<quint64> lengths;
};

// Adds the parameter interface to the share fixture, so the size cases run with the same fake
// client and linked account.
class DropboxChunkTest : public DropboxShareTest, public testing::WithParamInterface<ChunkCase>
{
};

// Checks that the pieces of a file join without gap or overlap. For 280,000,001 bytes the calls
// start at 0, 140,000,000 and 280,000,000, and the last one carries a single byte.
TEST_P(DropboxChunkTest, LargeFilesGoThroughAnUploadSession)
{
    const ChunkCase &c = GetParam();
    setCaptureFile(QStringLiteral("movie.mov"), c.size);
    const auto outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Succeeded);
    QStringList operations = fake->operations();
    // The link request follows every successful upload and has nothing to do with the chunks.
    operations.removeAll(QStringLiteral("link"));
    EXPECT_EQ(operations, c.operations);
    // Sum of the lengths seen so far, which is where the next call's data must begin.
    quint64 offset = 0;
    // Stops before the last call, the link, because that one carries no file data.
    for (qsizetype i = 0; i < fake->calls.size() - 1; ++i) {
        const DropboxFakeClient::Call &call = fake->calls[i];
        EXPECT_EQ(call.data.offset, offset) << i;
        if (i < c.lengths.size()) {
            EXPECT_EQ(call.data.length, c.lengths[i]) << i;
        }
        if (call.operation == QLatin1String("append") || call.operation == QLatin1String("finish")) {
            // The cursor tells the service how much it already has, so it must equal the offset of
            // the data sent with it. The start call is left out, as its session doesn't exist yet.
            EXPECT_EQ(call.cursor.offset, offset);
            EXPECT_EQ(call.cursor.sessionId, QStringLiteral("session-1"));
        }
        if (call.operation == QLatin1String("finish")) {
            EXPECT_EQ(call.commit.path, QStringLiteral("/Report.mov"));
            // A session commits without autorename, unlike the single upload request, for which
            // the first test expects true.
            EXPECT_FALSE(call.commit.autorename);
        }
        offset += call.data.length;
    }
    // Together the calls cover the whole file, so no tail was dropped.
    EXPECT_EQ(offset, static_cast<quint64>(c.size));
    // Byte counts stay 64-bit and relative to the whole file.
    const auto reports = progress();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().totalSize, c.size);
    // The finish reports nothing while it runs: the last report is where its data starts.
    const bool session = c.operations.size() > 1;
    // The link is the last call, so size() - 2 is the finish. For 280,000,000 bytes its data
    // starts at 140,000,000, and that is the last count reported; a single upload reports up to
    // the full size.
    EXPECT_EQ(reports.last().bytesSent, session ? static_cast<qint64>(fake->calls[fake->calls.size() - 2].cursor.offset) : c.size);
    for (const auto &report : reports)
        EXPECT_LE(report.bytesSent, c.size);
}

// The first two cases sit on either side of the limit: 149,999,999 bytes go in one request, one
// byte more opens a session. At 280,000,000 the second full chunk travels with the finish, so no
// append is needed; the next byte makes that chunk an append. In the largest case 35 chunks of
// 140,000,000 make 4,900,000,000, which leaves 100,000,001.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DropboxChunkTest,
    testing::Values(ChunkCase{149'999'999, {QStringLiteral("upload")}, {149'999'999}},
                    ChunkCase{150'000'000, {QStringLiteral("start"), QStringLiteral("finish")}, {140'000'000, 10'000'000}},
                    ChunkCase{280'000'000, {QStringLiteral("start"), QStringLiteral("finish")}, {140'000'000, 140'000'000}},
                    ChunkCase{280'000'001,
                              {QStringLiteral("start"), QStringLiteral("append"), QStringLiteral("finish")},
                              {140'000'000, 140'000'000, 1}},
                    // Beyond 32 bits: a start, 34 appends and a finish of the 100,000,001 bytes left.
                    ChunkCase{5'000'000'001LL,
                              QStringList{QStringLiteral("start")} + QStringList(34, QStringLiteral("append"))
                                  + QStringList{QStringLiteral("finish")},
                              QList<quint64>(35, 140'000'000) + QList<quint64>{100'000'001}}));

// A missing link and a failed upload end differently: the first still counts as a success, because
// the file has arrived, while the second fails the share.
TEST_F(DropboxShareTest, UploadAndLinkFailures)
{
    // Without a link the message is the plain one, and neither the clipboard nor the capture's
    // upload URL is touched.
    fake->link.clear();
    auto outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Succeeded);
    EXPECT_EQ(outcomes[0].message->string(), QStringLiteral("Capture shared"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(capture->uploadURL().isEmpty());

    // The client's error must reach the progress delegate unchanged, not wrapped in an error of
    // the Dropbox domain as sign-in errors are.
    const QRXError error(QStringLiteral("DropboxAPIErrorDomain"), 507);
    fake->uploadError = error;
    // The old delegate already holds the first share's outcome, which would make the count below
    // 2.
    delegate = std::make_shared<QRXTestProgressDelegate>();
    handler = std::make_shared<DropboxPublicShareHandler>();
    outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_EQ(outcomes[0].error, error);
}

// Starts each share signed out, answers the sign-in request by hand and checks which outcome the
// share makes of the answer.
TEST_F(DropboxShareTest, SignInOutcomesBecomeTheSharesOutcome)
{
    struct Case
    {
        const char *name;
        std::optional<QRXError> error;
        // Whether the callback gets a dictionary with the user id; the error is passed
        // independently of it.
        bool giveId;
        Kind kind;
        // Null where no error is to be compared, as for success and cancellation.
        const char *description;
    };
    // The domain counts as well as the code: -999 means cancelled in the domain "Other" but a
    // failure for lack of a connection in the URL error domain. In the Dropbox domain, -3 is a
    // refusal by the user and ends as a cancellation, while 401 is a failure. An answer with
    // neither id nor error fails as unknown.
    const Case cases[] = {
        {"signed in", std::nullopt, true, Kind::Succeeded, nullptr},
        {"no account id", std::nullopt, false, Kind::Failed, "An unknown error occurred."},
        {"offline, even -999", QRXError(QLatin1String(QRXURLErrorDomain), -999), true, Kind::Failed,
         "Cannot authenticate without an internet connection."},
        {"cancelled", QRXError(QStringLiteral("Other"), -999), true, Kind::Cancelled, nullptr},
        {"refused", QRXError(QStringLiteral("DropboxAuthErrorDomain"), -3), true, Kind::Cancelled, nullptr},
        {"rejected", QRXError(QStringLiteral("DropboxAuthErrorDomain"), 401), true, Kind::Failed,
         "Cannot authenticate with Dropbox"},
        {"other", QRXError(QStringLiteral("X"), 7), true, Kind::Failed, "An unknown error occurred."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the stored account and the profile's id have to go, since the preceding case linked
        // the account again.
        DropboxClientsManager::unlinkAndResetClients();
        profile->setUserId(std::nullopt);
        fake->calls.clear();
        workspace.workspace().openedURLs();
        auto auth = std::make_shared<FakeAuthDelegate>();
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler = std::make_shared<DropboxPublicShareHandler>();
        handler->shareCaptureWithAuthDelegate(capture, delegate, auth, profile);
        // The request arrives asynchronously, and the callback is empty before it, so the test
        // must not go on until it has been counted.
        ASSERT_TRUE(waitUntil([auth] { return auth->requests == 1; }, 5000));
        EXPECT_EQ(workspace.workspace().openedURLs().last().path(), QStringLiteral("/oauth2/authorize"));
        // Stores the account before the callback runs, as a finished sign-in would, so that the
        // resumed share finds a client for the id it is given.
        link();
        auth->callback(c.giveId ? std::optional<QVariantMap>({{QStringLiteral("userId"), QLatin1String(accountId)}}) : std::nullopt,
                       c.error);
        const auto outcomes = finish();
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes[0].kind, c.kind);
        if (c.description) {
            ASSERT_TRUE(outcomes[0].error);
            EXPECT_EQ(outcomes[0].error->domain(), QStringLiteral("Dropbox"));
            EXPECT_EQ(outcomes[0].error->code(), 0);
            EXPECT_EQ(outcomes[0].error->localizedDescription(), QLatin1String(c.description));
        }
        // The share announces the result through its progress delegate alone; the authentication
        // delegate is asked but never told.
        EXPECT_EQ(auth->reports, 0);
        if (c.kind == Kind::Succeeded) {
            // A fresh link creates the output's own folder first and uploads into it.
            EXPECT_EQ(fake->operations().first(), QStringLiteral("createFolder"));
            EXPECT_EQ(profile->defaultFolderName(), QStringLiteral("/Velmarine"));
        }
        // The profile is shared by the cases. Left set, the flag and the folder from a successful
        // sign-in would carry over into the next one.
        profile->setCreatedVelmarineFolder(false);
        profile->setDefaultFolderName(std::nullopt);
    }
}

// Guards against reference cycles through the sign-in callback, which has to keep the share's
// objects alive while it waits and release them afterwards.
TEST_F(DropboxShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    DropboxClientsManager::unlinkAndResetClients();
    // Declared outside the block, so that it can be asked after the block's own shared pointers
    // are gone.
    qrx::test::QRXShareLifetime lifetime;
    {
        // Local objects instead of the fixture's, because the fixture's members live until the
        // test is over and would never be seen to go.
        auto road = std::make_shared<DropboxPublicShareHandler>();
        auto progressDelegate = std::make_shared<QRXTestProgressDelegate>();
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(capture->fileURL());
        shot->setTitle(QStringLiteral("Report"));
        auto auth = std::make_shared<FakeAuthDelegate>();
        auto signingIn = std::make_shared<DropboxProfile>();
        lifetime.watch(signingIn, shot, progressDelegate);
        road->shareCaptureWithAuthDelegate(shot, progressDelegate, auth, signingIn);
        // The lambda copies auth, but that copy ends with the wait and doesn't lengthen the life
        // of anything watched.
        ASSERT_TRUE(waitUntil([auth] { return auth->requests == 1; }, 5000));
        link();
        // The host calls back once and lets go of the callback.
        std::exchange(auth->callback, nullptr)(QVariantMap{{QStringLiteral("userId"), QLatin1String(accountId)}}, std::nullopt);
        ASSERT_TRUE(progressDelegate->waitForOutcome(10000));
        EXPECT_EQ(progressDelegate->outcomes().first().kind, Kind::Succeeded);
    }
    // By now the test holds no pointer to the three objects, so one still alive is being kept by
    // the share itself.
    EXPECT_TRUE(lifetime.allGone());
}

// With nobody to ask for a sign-in the share ends with a failure at once instead of waiting, and
// makes no call to the client.
TEST_F(DropboxShareTest, WithoutAnAuthenticationDelegateASignedOutShareFails)
{
    DropboxClientsManager::unlinkAndResetClients();
    const auto outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_TRUE(fake->calls.isEmpty());
}

// The whole road over the HTTP client against the loopback service.
TEST_F(DropboxShareTest, EndToEndOverHTTP)
{
    // Removes the factory that SetUp installed, so requests go to the base addresses stored in the
    // defaults, which point at the loopback server.
    DropboxClientsManager::setClientFactory({});
    server.route("POST", QStringLiteral("/2/files/upload"),
                 json(R"({"name":"Report.png","path_lower":"/report.png","path_display":"/Report.png"})"));
    server.route("POST", QStringLiteral("/2/sharing/create_shared_link_with_settings"), json(R"({"url":"https://db.example/s/e2e"})"));
    const auto outcomes = share();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Succeeded);
    EXPECT_EQ(capture->uploadURL(), QUrl(QStringLiteral("https://db.example/s/e2e")));
    ASSERT_EQ(requestsTo(QStringLiteral("/2/files/upload")).size(), 1);
    // The body is the bare file content of 5000 bytes, with no form or JSON wrapped around it.
    EXPECT_EQ(requestsTo(QStringLiteral("/2/files/upload")).first().bodySize, 5000);
}

// The service's side of tokens: it accepts one access token at a time, answers a call with any
// other one as expired, and renews on a refresh with the account's refresh token, or refuses the
// refresh as revoked.
struct FakeTokenService
{
    // Held by accepts and by the token route while they read the two fields below.
    QMutex mutex;
    QString valid = QStringLiteral("sl.old");
    bool revoked = false;

    // Compares the whole header, so a missing token or another scheme is turned down just like an
    // old token.
    bool accepts(const QRXLoopbackRequest &request)
    {
        QMutexLocker lock(&mutex);
        return request.header("Authorization") == "Bearer " + valid.toUtf8();
    }
};

// The answer of both the upload and the link route to a token the service doesn't take; the client
// has to recognise it as a reason to refresh and try again.
QRXLoopbackResponse expiredToken()
{
    return QRXLoopbackResponse::json(
        401, QByteArray(R"({"error_summary":"expired_access_token/..","error":{".tag":"expired_access_token"}})"));
}

// Counts token and upload requests to show when a token is renewed, before the call or after a
// refusal, and that simultaneous shares use one renewal together.
TEST_F(DropboxShareTest, AccessTokensThatExpireAreRenewedAndARevokedSignInSignsOut)
{
    DropboxClientsManager::setClientFactory({});
    // What the client believes about its token against what the service accepts. valid: both
    // agree. expired: the stored time has passed, so the client can renew before it uploads.
    // thoughtValid: the stored time is an hour ahead, but the service already wants the new token,
    // so the client learns of it from a refusal.
    enum class Stored { valid, expired, thoughtValid };
    const struct
    {
        const char *name;
        Stored stored;
        bool revoked;
        int shares;          // at the same time
        Kind outcome;
        // Requests to the token route. The racing shares still expect 1, since the second must
        // wait for the refresh under way.
        int refreshes;
        int uploads;         // requests to the upload route in all
    } cases[] = {
        {"valid", Stored::valid, false, 1, Kind::Succeeded, 0, 1},
        {"expired before the call", Stored::expired, false, 1, Kind::Succeeded, 1, 1},
        {"refused as expired during the call", Stored::thoughtValid, false, 1, Kind::Succeeded, 1, 2},
        {"refresh refused: revoked", Stored::expired, true, 1, Kind::Failed, 1, 0},
        {"two shares racing one refresh", Stored::expired, false, 2, Kind::Succeeded, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts below are per case, so the record of the one before must be emptied.
        server.clearRequests();
        // Shared with the three route handlers, which hold it for as long as they are registered.
        auto service = std::make_shared<FakeTokenService>();
        service->valid = c.stored == Stored::valid ? QStringLiteral("sl.old") : QStringLiteral("sl.new");
        service->revoked = c.revoked;
        // Renews only for a form that carries the right grant type, refresh token and app key; a
        // mistake in any of them gives a 400 that makes the case fail.
        server.route("POST", QStringLiteral("/oauth2/token"), [service](const QRXLoopbackRequest &request) {
            const QUrlQuery form(QString::fromUtf8(request.body));
            if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token")
                || form.queryItemValue(QStringLiteral("refresh_token")) != QLatin1String("r.1")
                || form.queryItemValue(QStringLiteral("client_id")) != QLatin1String("appkey123"))
                return QRXLoopbackResponse::json(400, QByteArray(R"({"error":"invalid_request"})"));
            QMutexLocker lock(&service->mutex);
            if (service->revoked)
                return QRXLoopbackResponse::json(400, QByteArray(R"({"error":"invalid_grant","error_description":"refresh token is invalid or revoked"})"));
            // Slow enough that racing calls all arrive while it runs.
            return QRXLoopbackResponse::json(200, QByteArray(R"({"access_token":"sl.new","token_type":"bearer","expires_in":14400})"))
                .after(std::chrono::milliseconds(300));
        });
        server.route("POST", QStringLiteral("/2/files/upload"), [service](const QRXLoopbackRequest &request) {
            if (!service->accepts(request))
                return expiredToken();
            return QRXLoopbackResponse::json(200, QByteArray(R"({"name":"Report.png","path_lower":"/report.png","path_display":"/Report.png"})"));
        });
        server.route("POST", QStringLiteral("/2/sharing/create_shared_link_with_settings"), [service](const QRXLoopbackRequest &request) {
            if (!service->accepts(request))
                return expiredToken();
            return QRXLoopbackResponse::json(200, QByteArray(R"({"url":"https://db.example/s/fresh"})"));
        });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Ten seconds in the past makes the token expired from the start; an hour ahead makes it
        // look usable whatever the service thinks of it.
        DropboxClientsManager::storeAccount(QLatin1String(accountId), QStringLiteral("sl.old"), QStringLiteral("r.1"),
                                            c.stored == Stored::expired ? now.addSecs(-10) : now.addSecs(3600));
        // Set again for each case, since a revoked sign-in leaves the profile signed out.
        profile->setUserId(QLatin1String(accountId));

        // Keeps the delegates and handlers of all shares alive until the case has been checked.
        QList<std::shared_ptr<QRXTestProgressDelegate>> delegates;
        QList<std::shared_ptr<DropboxPublicShareHandler>> handlers;
        // All shares are started before the first wait, otherwise the second would find the token
        // already renewed and there would be no race.
        for (int i = 0; i < c.shares; ++i) {
            delegates.append(std::make_shared<QRXTestProgressDelegate>());
            handlers.append(std::make_shared<DropboxPublicShareHandler>());
            handlers.last()->shareCaptureWithAuthDelegate(capture, delegates.last(), nullptr, profile);
        }
        for (const auto &share : delegates) {
            ASSERT_TRUE(share->waitForOutcome(10000));
            QTest::qWait(30);
            ASSERT_EQ(share->outcomes().size(), 1);
            EXPECT_EQ(share->outcomes().first().kind, c.outcome);
        }
        EXPECT_EQ(requestsTo(QStringLiteral("/oauth2/token")).size(), c.refreshes);
        const QList<QRXLoopbackRequest> uploads = requestsTo(QStringLiteral("/2/files/upload"));
        // A refusal during the call costs a second upload request. When the refresh itself is
        // refused, no upload is tried and the count is 0.
        ASSERT_EQ(uploads.size(), c.uploads);
        if (c.outcome == Kind::Succeeded) {
            // The last upload of each share, and every link, went with the token the service takes.
            EXPECT_EQ(uploads.last().header("Authorization"), "Bearer " + service->valid.toUtf8());
            for (const QRXLoopbackRequest &link : requestsTo(QStringLiteral("/2/sharing/create_shared_link_with_settings")))
                EXPECT_EQ(link.header("Authorization"), "Bearer " + service->valid.toUtf8());
            // Read back from the store, so this checks that the new token was saved and not just
            // used, and that the refresh token survived the renewal.
            const std::optional<DropboxTokens> kept = DropboxTokenStore::load(QLatin1String(accountId));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->accessToken, service->valid);
            EXPECT_EQ(kept->refreshToken, QStringLiteral("r.1"));
            ASSERT_TRUE(kept->expiresAt);
            // The expiry must be saved anew along with the token: with 14400 seconds from the
            // service, the renewed one lies hours ahead. An old expiry left in place would cause a
            // refresh on the next call.
            EXPECT_FALSE(kept->expiresWithin(DropboxTokenStore::refreshMarginSeconds));
            EXPECT_TRUE(profile->isSignedIn());
        } else {
            // A revoked sign-in is a sign-in error, and the profile is signed out: its settings
            // view offers Sign In again.
            const QRXError error = *delegates.first()->outcomes().first().error;
            EXPECT_EQ(error.domain(), QStringLiteral("Dropbox"));
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot authenticate with Dropbox"));
            EXPECT_FALSE(profile->isSignedIn());
            // The tokens are removed from the store as well, so a later share can't try the
            // revoked sign-in again.
            EXPECT_FALSE(DropboxTokenStore::load(QLatin1String(accountId)));
            DropboxViewController settings(profile, nullptr);
            EXPECT_EQ(settings.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
        }
        // Forgets the account and its client, so the next case works with the tokens it stores
        // itself.
        DropboxClientsManager::unlinkAndResetClients();
    }
}

} // namespace
