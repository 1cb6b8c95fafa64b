/*
 * Follows a Slack share from the handler's entry calls to what the host's progress delegate hears.
 * Depending on entry call, profile and network, a share fails at once, first asks the auth
 * delegate for a sign-in, or goes on to the share window. From the window, sharing uploads the
 * capture and reports progress and then success or failure, while Cancel or closing the window
 * reports a cancellation. The window may appear after the call that asks for it, so tests wait
 * until shareWindowController is no longer null. The network state is installed through static
 * calls, so the fixture puts it in place and takes it away again.
 */
#include "SlackTestAuthDelegate.h"
#include "SlackTestService.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Slack/SlackProfile.h>
#include <QRXSharingPlugins/Slack/SlackShareHandler.h>
#include <QRXSharingPlugins/Slack/SlackShareWindowController.h>

#include "ui_SlackShareWindowController.h"

#include <tests/support/QRXTestNetworkState.h>
#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXFakeWorkspace;
using qrx::test::QRXLoopbackResponse;
using qrx::test::QRXMemoryKeyChainBackend;
using qrx::test::QRXTestProgressDelegate;
using qrx::test::SlackTestAuthDelegate;
using qrx::test::SlackTestService;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// signedInProfile saves the token under this name, because that is where the profile looks for it.
const QString kService = QStringLiteral("Velmarine Slack Plugin");

// Makes an entry for a plain, unstarred channel. Type 0 shows the name with a leading #, so
// general appears as #general.
QVariantMap channelForm(const char *name, const char *id)
{
    return {{QStringLiteral("channelName"), QString::fromUtf8(name)},
            {QStringLiteral("channelId"), QString::fromUtf8(id)},
            {QStringLiteral("channelType"), qint64(0)},
            {QStringLiteral("channelStarred"), false}};
}

// Comparing the kinds checks order and number at once: an expected list with a single Failed also
// rules out a second outcome.
QList<Kind> kinds(const QVector<QRXTestProgressDelegate::Event> &events)
{
    QList<Kind> result;
    for (const auto &event : events)
        result.append(event.kind);
    return result;
}

class SlackShareTest : public ::testing::Test
{
protected:
    SlackShareTest()
    {
        // Must come before a share starts, since with sign-in offered an offline state ends the
        // share before a window opens.
        qrx::test::QRXTestNetworkState::installOnline(true);
        const QString dir = qrx::test::QRXTestEnvironment::temporaryRoot() + QStringLiteral("/slack-share");
        QDir().mkpath(dir);
        // The name has a space in it; QUrl::fromLocalFile takes the plain path, so nothing is
        // escaped by hand.
        capturePath = dir + QStringLiteral("/Capture 1.png");
        QFile file(capturePath);
        // An EXPECT, because the fatal ASSERT forms return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(64 * 1024, 'p'));
        // Closing flushes the file, so all 65536 bytes are on disk before an upload opens it.
        file.close();
        capture->setFileURL(QUrl::fromLocalFile(capturePath));
    }
    ~SlackShareTest() override
    {
        // Takes the installed state away, so it does not reach tests that run later in the same
        // process.
        qrx::test::QRXTestNetworkState::install(std::nullopt);
        // Some tests route a reply that never comes. The connections still waiting are dropped
        // here, while the server member is alive.
        service.server.dropStalled();
    }

    // Signed in with a token in the keychain and a fresh list of two channels, #general chosen.
    std::shared_ptr<SlackProfile> signedInProfile(bool withChannels = true)
    {
        QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
        QVariantMap dictionary{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
                               {QStringLiteral("workspaceKey"), QStringLiteral("Crew")}};
        // Without channels the profile has neither a list nor a choice, so nothing is selected
        // when its window opens.
        if (withChannels) {
            dictionary.insert(QStringLiteral("channelsKey"),
                              QVariantList{channelForm("general", "C1"), channelForm("random", "C2")});
            dictionary.insert(QStringLiteral("selectedChannelKey"), QStringLiteral("C1"));
        }
        auto profile = SlackProfile::profileWithDictionary(dictionary);
        // Dated now, so the window takes the two channels as they are and the test need not answer
        // a channel request.
        profile->setLastLoadDate(QDateTime::currentDateTimeUtc());
        return profile;
    }

    // Runs the share road and waits for the window.
    SlackShareWindowController *openWindow(const std::shared_ptr<SlackProfile> &profile)
    {
        // A wait that runs out is recorded but does not stop the test, and null is returned;
        // callers therefore assert on the result before they use it.
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
        EXPECT_TRUE(qrx::test::waitUntil([&] { return handler->shareWindowController() != nullptr; }));
        return handler->shareWindowController();
    }

    void answerUpload(QRXLoopbackResponse response)
    {
        // The upload is a POST, unlike the exchange and lookup routes, and its reply must be set
        // before Share is pressed.
        service.server.route("POST", QStringLiteral("/api/files.upload"), std::move(response));
    }

    SlackTestService service;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    QString capturePath;
    QRXCaptureInfoPtr capture = std::make_shared<QRXSharingCaptureInfo>();
    std::shared_ptr<QRXTestProgressDelegate> progress = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<SlackTestAuthDelegate> auth = std::make_shared<SlackTestAuthDelegate>();
    // This handler and the delegate above serve tests with a single share. Tests that go through a
    // table make a new pair per row, so that events do not mix.
    std::shared_ptr<SlackShareHandler> handler = std::make_shared<SlackShareHandler>();
};

TEST_F(SlackShareTest, UnusableProfilesEndTheShareAtOnce)
{
    // Halfway between signed out and signed in: with sign-in offered such a profile gets its
    // window, without it the share fails.
    const auto codeOnly = SlackProfile::defaultProfile();
    codeOnly->authFlowWithCompletionHandler({});
    const QString state = QUrlQuery(workspace.workspace().openedURLs().last()).queryItemValue(QStringLiteral("state"));
    // The exchange never answers: the profile keeps only its code.
    service.server.route("GET", QStringLiteral("/api/oauth.access"), QRXLoopbackResponse::stall());
    codeOnly->completeAuth({{QStringLiteral("response"),
                             QUrl(QStringLiteral("com.velmarine.framix2022://slack/authorize?code=c&state=") + state)}},
                           {});
    qrx::test::QRXTestProfile::registerClass();

    // With an auth delegate, an unusable profile or a missing network fails with an error. Through
    // plain shareCapture the network does not matter, as the last row opens its window while
    // offline, and an unusable profile fails without an error.
    const struct
    {
        const char *name;
        QRXProfilePtr profile;
        bool online;
        bool withAuthDelegate;
        bool opensWindow;
        bool offlineError;
    } cases[] = {
        {"no profile", nullptr, true, true, false, true},
        {"another output's profile", std::make_shared<qrx::test::QRXTestProfile>(), true, true, false, true},
        {"offline", signedInProfile(), false, true, false, true},
        {"code only, with sign-in", codeOnly, true, true, true, false},
        {"code only, without sign-in", codeOnly, true, false, false, false},
        {"no profile, without sign-in", nullptr, true, false, false, false},
        {"token, without sign-in", signedInProfile(), false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The profiles are all built before the loop, so the network state has to be set again for
        // each row.
        qrx::test::QRXTestNetworkState::installOnline(c.online);
        // A new handler starts without a window, so one seen below belongs to this row.
        auto road = std::make_shared<SlackShareHandler>();
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        if (c.withAuthDelegate)
            road->shareCaptureWithAuthDelegate(capture, delegate, auth, c.profile);
        else
            road->shareCapture(capture, delegate, c.profile);
        if (c.opensWindow) {
            // An open window is no outcome: the share goes on until the user acts, so the delegate
            // must have heard of none.
            EXPECT_TRUE(qrx::test::waitUntil([&] { return road->shareWindowController() != nullptr; }));
            EXPECT_TRUE(delegate->outcomes().isEmpty());
            continue;
        }
        // There is no wait before this check: the refusal has been reported by the time the share
        // call returns.
        ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Failed});
        const auto error = delegate->outcomes().first().error;
        ASSERT_EQ(error.has_value(), c.offlineError);
        if (error) {
            EXPECT_EQ(error->code(), -1);
            EXPECT_EQ(error->domain(), QString());
            // The three refused rows with an auth delegate give this same text, the two that are
            // online included.
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("Unable to share to Slack"));
            EXPECT_EQ(error->localizedFailureReason(), QStringLiteral("Please check your network connection and try again."));
        }
    }
    // Even the profile with only a code got its window without the host being asked to sign in.
    EXPECT_TRUE(auth->callbacks.isEmpty());
}

TEST_F(SlackShareTest, SignInOutcomesOfTheShareRoad)
{
    // The service would accept all cases, so a refusal can come only from what the host hands
    // back.
    service.answer("oauth.access", R"({"ok":true,"access_token":"xoxp-9","team_name":"Crew"})");
    service.answer("users.profile.get", R"({"ok":true,"profile":{"real_name":"Ann","email":"ann@example.org"}})");
    service.answer("users.conversations", R"({"ok":true,"channels":[]})");

    enum class Answer { rightState, wrongState, deny, error };
    // The accepted row expects no outcome, because its window is open and the share still running.
    // An error from the host counts as a cancellation, not a failure, and is not reported back to
    // the host that gave it.
    const struct
    {
        const char *name;
        Answer answer;
        QList<Kind> outcomes;
        bool opensWindow;
        int succeeded;
        int failed;
    } cases[] = {
        {"accepted", Answer::rightState, {}, true, 1, 0},
        {"state mismatch", Answer::wrongState, {Kind::Failed}, false, 0, 1},
        // The user pressed Deny: the service comes back with the state and an error, no code.
        {"deny", Answer::deny, {Kind::Failed}, false, 0, 1},
        {"host error", Answer::error, {Kind::Cancelled}, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto road = std::make_shared<SlackShareHandler>();
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        auto host = std::make_shared<SlackTestAuthDelegate>();
        const auto profile = SlackProfile::defaultProfile();
        road->shareCaptureWithAuthDelegate(capture, delegate, host, profile);
        // The profile is signed out, so the share call leaves one callback with the host and goes
        // no further until it is called.
        ASSERT_EQ(host->callbacks.size(), 1);
        // The service is shared by all rows and keeps the accepted row's request, so later rows
        // compare with the number so far and not with zero.
        const qsizetype exchanges = service.requestsFor("oauth.access").size();

        // The host runs the profile's sign-in and hands the redirect back.
        profile->authFlowWithCompletionHandler({});
        const QString state = QUrlQuery(workspace.workspace().openedURLs().last()).queryItemValue(QStringLiteral("state"));
        // Deny carries the right state and passes that check; it is the missing code that gets it
        // refused. Its query reads error=access_denied&state= followed by the pending state.
        const QString sent = c.answer == Answer::wrongState ? QStringLiteral("forged") : state;
        const QUrl redirect(QStringLiteral("com.velmarine.framix2022://slack/authorize?")
                            + (c.answer == Answer::deny ? QStringLiteral("error=access_denied") : QStringLiteral("code=abc"))
                            + QStringLiteral("&state=") + sent);
        if (c.answer == Answer::error)
            host->callbacks.first()(std::nullopt, QRXError::withDescription(QStringLiteral("host"), -3, QStringLiteral("cancelled")));
        else
            host->callbacks.first()(QVariantMap{{QStringLiteral("response"), redirect}}, std::nullopt);

        if (c.opensWindow) {
            ASSERT_TRUE(qrx::test::waitUntil([&] { return road->shareWindowController() != nullptr; }));
            // No further wait: once the window exists, the account and workspace must already be
            // known.
            EXPECT_EQ(road->shareWindowController()->ui().emailLabel->text(), QStringLiteral("ann@example.org"));
            EXPECT_EQ(road->shareWindowController()->ui().workspaceLabel->text(), QStringLiteral("Crew"));
        } else {
            ASSERT_TRUE(qrx::test::waitUntil([&] { return !delegate->outcomes().isEmpty(); }));
            // The first outcome is in. The pause gives a window opened by mistake, or a second
            // outcome, time to show before the checks.
            qrx::test::waitUntil([] { return false; }, 100);
            EXPECT_EQ(road->shareWindowController(), nullptr);
        }
        EXPECT_EQ(kinds(delegate->outcomes()), c.outcomes);
        EXPECT_EQ(host->succeeded.size(), c.succeeded);
        EXPECT_EQ(host->failed.size(), c.failed);
        if (c.answer == Answer::wrongState || c.answer == Answer::deny) {
            EXPECT_EQ(delegate->outcomes().first().error->localizedDescription(), QStringLiteral("Unable to share to Slack"));
            EXPECT_EQ(delegate->outcomes().first().error->localizedFailureReason(),
                      QStringLiteral("Please check your network connection and try again."));
            // Neither refusal may spend a code, so the number of exchange requests has not moved.
            EXPECT_EQ(service.requestsFor("oauth.access").size(), exchanges);
            // The host hears of the refusal with what its callback gave: no error.
            ASSERT_EQ(host->failed.size(), 1);
            EXPECT_EQ(host->failed.first(), QRXError());
        }
        if (c.answer == Answer::deny) {
            // What a refused sign-in clears: the code, the token and the pending state.
            EXPECT_FALSE(profile->authCode());
            EXPECT_FALSE(profile->authToken());
            EXPECT_TRUE(profile->authState().isEmpty());
            EXPECT_FALSE(profile->isSignedIn());
        }
    }
}

// Callbacks tie handler, profile and delegate together during a sign-in, and shared pointers held
// in a ring would never be freed. This runs a whole share and then checks that nothing outlives
// it.
TEST_F(SlackShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    service.answer("oauth.access", R"({"ok":true,"access_token":"xoxp-9","team_name":"Crew"})");
    service.answer("users.profile.get", R"({"ok":true,"profile":{"real_name":"Ann","email":"ann@example.org"}})");
    service.answer("users.conversations", R"({"ok":true,"channels":[]})");
    // Stands outside the inner block, whose end releases the test's own pointers before the check.
    qrx::test::QRXShareLifetime lifetime;
    {
        auto road = std::make_shared<SlackShareHandler>();
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        // The fixture's capture lives as long as the test itself, so one that can be seen to go
        // away is needed here.
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        auto host = std::make_shared<SlackTestAuthDelegate>();
        const auto profile = SlackProfile::defaultProfile();
        lifetime.watch(profile, shot, delegate);
        road->shareCaptureWithAuthDelegate(shot, delegate, host, profile);
        ASSERT_EQ(host->callbacks.size(), 1);
        profile->authFlowWithCompletionHandler({});
        const QString state = QUrlQuery(workspace.workspace().openedURLs().last()).queryItemValue(QStringLiteral("state"));
        // The host calls back once and lets go of the callback.
        const auto callback = host->callbacks.takeFirst();
        callback(QVariantMap{{QStringLiteral("response"),
                              QUrl(QStringLiteral("com.velmarine.framix2022://slack/authorize?code=abc&state=") + state)}},
                 std::nullopt);
        ASSERT_TRUE(qrx::test::waitUntil([&] { return road->shareWindowController() != nullptr; }));
        // Ends the share in the ordinary way and waits for its outcome, so an object still alive
        // afterwards cannot be put down to a share in progress.
        road->shareWindowController()->ui().cancelButton->click();
        ASSERT_TRUE(delegate->waitForOutcome());
    }
    // The share has ended and the host has let go of it: nothing keeps its objects alive.
    EXPECT_TRUE(lifetime.allGone());
}

TEST_F(SlackShareTest, ShareUploadsWithTheCommentAndPutsTheLinkOnThePasteboard)
{
    // The delay leaves room for about three polls at 0.1 s; an instant reply might leave just the
    // first progress event.
    answerUpload(QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"file":{"permalink":"https://files.example/F1"}})"))
                     .after(std::chrono::milliseconds(350)));
    SlackShareWindowController *window = openWindow(signedInProfile());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->ui().channelDropdown->text(), QStringLiteral("#general"));

    window->ui().messageField->setText(QStringLiteral("Look at this"));
    window->ui().shareButton->click();
    // The window hides during the click, while the upload is still running. From here on the share
    // is seen through the progress delegate alone.
    EXPECT_FALSE(window->window()->isVisible());
    ASSERT_TRUE(progress->waitForOutcome());

    const auto events = progress->events();
    // The least to expect is the first progress, one polled progress and the outcome. It is
    // asserted because the next lines read the first event.
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first().kind, Kind::Progress);
    EXPECT_FLOAT_EQ(events.first().progress, 0.01f);
    EXPECT_GE(kinds(events).count(Kind::Progress), 2);   // polled every 0.1 s while the reply is delayed
    for (const auto &event : events) {
        // Progress is given as a fraction; both byte figures stay 0, in the outcome event too.
        EXPECT_EQ(event.bytesSent, 0);
        EXPECT_EQ(event.totalSize, 0);
    }
    ASSERT_EQ(kinds(progress->outcomes()), QList<Kind>{Kind::Succeeded});
    EXPECT_EQ(progress->outcomes().first().message->string(), QStringLiteral("The link to your capture is ready to be pasted"));
    // The same link goes to two places: the clipboard for the user and the capture's upload URL
    // for the host.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://files.example/F1"));
    EXPECT_EQ(capture->uploadURL(), QUrl(QStringLiteral("https://files.example/F1")));

    // Channel, comment and token travel in the URL's query, so they can be read from the logged
    // request without parsing its body.
    const QUrlQuery query = service.requestsFor("files.upload").value(0).query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("channels")), QStringLiteral("C1"));
    // FullyDecoded undoes all percent-encoding, so the text compares with what was typed.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("initial_comment"), QUrl::FullyDecoded), QStringLiteral("Look at this"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token")), QStringLiteral("xoxp-stored"));

    // No further progress once the upload has ended.
    const qsizetype count = progress->events().size();
    // Three polling periods go by here, so a timer left running would add events to the count.
    qrx::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(progress->events().size(), count);
}

TEST_F(SlackShareTest, LinkThatIsNoURLStillSucceedsWithoutPasteboardOrUploadURL)
{
    // A known text goes in first, so that leaving the clipboard alone can be told from overwriting
    // it with nothing.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    answerUpload(QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"file":{"permalink":"not a url"}})")));
    SlackShareWindowController *window = openWindow(signedInProfile());
    ASSERT_NE(window, nullptr);
    window->share();
    ASSERT_TRUE(progress->waitForOutcome());
    // The service accepted the file, so the upload counts as a success; a link that is no URL only
    // means there is nothing to pass on.
    EXPECT_EQ(kinds(progress->outcomes()), QList<Kind>{Kind::Succeeded});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("earlier"));
    EXPECT_TRUE(capture->uploadURL().isEmpty());
}

TEST_F(SlackShareTest, UploadFailuresReachTheHostOnce)
{
    // The service's refusal reaches the host with an error, while a file that cannot be read gives
    // a failure without one.
    const struct
    {
        const char *name;
        QRXLoopbackResponse reply;
        bool unreadableFile;
        bool error;
    } cases[] = {
        {"service error", QRXLoopbackResponse::json(200, QByteArray(R"({"ok":false,"error":"not_in_channel"})")), false, true},
        {"unreadable file", QRXLoopbackResponse::json(200, QByteArray("{}")), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto road = std::make_shared<SlackShareHandler>();
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(QUrl::fromLocalFile(c.unreadableFile ? QStringLiteral("/nonexistent/shot.png") : capturePath));
        answerUpload(c.reply);
        road->shareCaptureWithAuthDelegate(shot, delegate, auth, signedInProfile());
        ASSERT_TRUE(qrx::test::waitUntil([&] { return road->shareWindowController() != nullptr; }));
        road->shareWindowController()->share();
        ASSERT_TRUE(delegate->waitForOutcome());
        // The outcome is in already; the pause lets a second one, or late progress, arrive before
        // they are counted.
        qrx::test::waitUntil([] { return false; }, 250);
        EXPECT_EQ(kinds(delegate->events()).first(), Kind::Progress);
        ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Failed});
        EXPECT_EQ(delegate->outcomes().first().error.has_value(), c.error);
        // With no file to read the list can be exact: the first progress, then the failure. For
        // the service's refusal the number of polls depends on timing, so only its first event is
        // checked.
        if (c.unreadableFile) {
            EXPECT_EQ(kinds(delegate->events()), (QList<Kind>{Kind::Progress, Kind::Failed}));
        }
    }
}

TEST_F(SlackShareTest, CancellingReportsOneCancellation)
{
    enum class How { cancelButton, closeBox, otherWindowClosed, cancelShareDuringUpload, cancelShareBeforeShare };
    // An empty list means the host hears nothing. The closing of another window must not be taken
    // for the share window's, and before an upload starts cancelShare has nothing to report.
    const struct
    {
        const char *name;
        How how;
        QList<Kind> outcomes;
    } cases[] = {
        {"cancel button", How::cancelButton, {Kind::Cancelled}},
        {"close box", How::closeBox, {Kind::Cancelled}},
        {"another window closed", How::otherWindowClosed, {}},
        {"cancelShare during the upload", How::cancelShareDuringUpload, {Kind::Cancelled}},
        {"cancelShare before Share", How::cancelShareBeforeShare, {}},
    };
    // An upload that is never answered cannot finish by itself, so a cancellation seen below comes
    // from cancelShare.
    answerUpload(QRXLoopbackResponse::stall());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto road = std::make_shared<SlackShareHandler>();
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        road->shareCaptureWithAuthDelegate(capture, delegate, auth, signedInProfile());
        ASSERT_TRUE(qrx::test::waitUntil([&] { return road->shareWindowController() != nullptr; }));
        SlackShareWindowController *window = road->shareWindowController();
        switch (c.how) {
        case How::cancelButton:
            window->ui().cancelButton->click();
            break;
        case How::closeBox:
            window->window()->close();
            break;
        // An unrelated window is shown and closed in the same process. A handler that heard of
        // closing windows without checking which one it was would report a cancellation here.
        case How::otherWindowClosed: {
            QWidget other;
            other.show();
            other.close();
            break;
        }
        case How::cancelShareDuringUpload: {
            // Comparing with the earlier count makes the wait end on this row's request, so the
            // cancel meets an upload that has reached the service and is still unanswered.
            const qsizetype before = service.requestsFor("files.upload").size();
            window->ui().shareButton->click();
            ASSERT_TRUE(qrx::test::waitUntil([&] { return service.requestsFor("files.upload").size() > before; }));
            road->cancelShare();
            break;
        }
        case How::cancelShareBeforeShare:
            road->cancelShare();
            // The window stays open, so the user can still share or cancel.
            EXPECT_TRUE(window->window()->isVisible());
            break;
        }
        // The result is ignored on purpose: rows that expect nothing let the time run out, and the
        // comparison below decides for both kinds.
        qrx::test::waitUntil([&] { return !delegate->outcomes().isEmpty(); }, 500);
        EXPECT_EQ(kinds(delegate->outcomes()), c.outcomes);
    }
}

TEST_F(SlackShareTest, ShareWithoutAConversationStillEndsTheShare)
{
    // The profile has no channels and the service offers none, so there is nothing to send the
    // capture to.
    service.answer("users.conversations", R"({"ok":true,"channels":[]})");
    SlackShareWindowController *window = openWindow(signedInProfile(false));
    ASSERT_NE(window, nullptr);
    window->ui().shareButton->click();
    ASSERT_TRUE(progress->waitForOutcome());
    // All events are compared, not just outcomes: the share ends before the upload begins, so even
    // the first progress is missing.
    EXPECT_EQ(kinds(progress->events()), QList<Kind>{Kind::Failed});
    EXPECT_TRUE(service.requestsFor("files.upload").isEmpty());
}

TEST_F(SlackShareTest, UnlistedChosenConversationIsKeptUntilTheUserPicksAnother)
{
    const auto profile = signedInProfile();
    // C9 is in neither entry of the list, like a choice made from a list that has since changed.
    profile->setSelectedChannel(QStringLiteral("C9"));
    SlackShareWindowController *window = openWindow(profile);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ui().channelDropdown->selectedTag(), 0);
    // The dropdown has to show something, but showing it must not write back: the profile keeps C9
    // until the user picks.
    EXPECT_EQ(profile->selectedChannel(), QStringLiteral("C9"));

    // Triggering the action does what a click on the menu entry does, and this pick is what
    // replaces C9 with C2.
    window->ui().channelDropdown->channelMenu()->actions().last()->trigger();   // #random
    EXPECT_EQ(profile->selectedChannel(), QStringLiteral("C2"));
}

// A plain TEST, since asking the manager what it has registered needs no service, keychain or
// capture.
TEST(SlackOutput, IsRegisteredWithItsClasses)
{
    const QRXSharingOutputManager manager;
    const QString identifier = QStringLiteral("com.velmarine.shareplugin.Slack");
    ASSERT_TRUE(manager.allOutputIdentifiers().contains(identifier));
    // The cast checks the concrete class: a handler of another type under this identifier would
    // give null.
    EXPECT_NE(std::dynamic_pointer_cast<SlackShareHandler>(manager.shareHandlerFor(identifier)), nullptr);
}

} // namespace
