/*
 * Runs whole shares through BoxShareHandler against a scripted local server and checks the
 * reported outcome, the requests sent, the clipboard and the capture's upload URL. The fixture
 * prepares a capture file, a profile with fresh tokens and the default replies; a test then
 * changes the routes, tokens or profile before it starts the share. Control comes back through the
 * progress delegate, and outcomes() waits for it and gathers what was reported. In sign-in tests
 * the fake authentication delegate holds the callback until the test plays the host and invokes
 * it. Tests with several rounds replace the handler and delegates each time, so that reports do
 * not mix.
 */
#include "BoxFakeAuthDelegate.h"
#include "BoxTestFixture.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Box/BoxProfile.h>
#include <QRXSharingPlugins/Box/BoxShareHandler.h>
#include <QRXSharingPlugins/Box/BoxShareWindowController.h>

#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestNetworkState.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestProgressDelegate.h>
#include <tests/support/QRXWindowChecks.h>

#include "ui_BoxShareWindowController.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

const QString kAccount = QStringLiteral("someone@example.org");
// A plain char array, so it can be joined to a QByteArray when a reply is built and also wrapped
// in QLatin1String for comparisons.
const char kLink[] = "https://box.example/s/abc";

// Holds the objects of one share, ready for a successful upload without a sign-in or a window. The
// helpers read these members when they are called, so a test that replaces one must do so before
// it starts the share.
class BoxShareTest : public BoxServiceTest
{
protected:
    void SetUp() override
    {
        // Runs before anything else here, since the routes below are added to the server that the
        // base class provides.
        BoxServiceTest::SetUp();
        QRXTestNetworkState::installOnline(true);
        routeBoxSignInAndShare(server, kLink);

        // The file name differs from the capture's title on purpose, so a test can tell which of
        // the two a name came from.
        const QString path = dir.filePath(QStringLiteral("Screen Shot.png"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is only filler: 200000 bytes give the upload a sizeable body, and the .png
        // ending reappears in the uploaded name.
        file.write(QByteArray(200000, 'x'));
        capture->setFileURL(QUrl::fromLocalFile(path));
        capture->setTitle(QStringLiteral("Report"));

        profile->setUserAccount(kAccount);
        // Without this a share would stop at the window and wait for a click, because the
        // preference defaults to true.
        profile->setOpenDialogPref(false);
        // An hour is long enough for the upload to go ahead without a refresh.
        setTokens(3600);
        // A marker: if it is still there after a share, the handler left the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Takes back the installed network state, which is set through static functions and so would
    // outlast this test.
    void TearDown() override
    {
        QRXTestNetworkState::install(std::nullopt);
        BoxServiceTest::TearDown();
    }

    // Sets the reply to the request for a shared link. The 42 in the path is the file id that the
    // upload reply hands out, so the two must change together. Called again, it has to override
    // the route set earlier for the same path.
    void linkReply(const QByteArray &body) { server.route("PUT", QStringLiteral("/2.0/files/42"), json(body.constData())); }

    // Puts tokens into the profile that expire the given number of seconds from now. The access
    // token is the same each time, so another one in a request must have come from the server.
    void setTokens(qint64 secondsLeft)
    {
        BoxAuthObject tokens;
        tokens.accessToken = QStringLiteral("access-1");
        tokens.refreshToken = QStringLiteral("refresh-1");
        tokens.expiresAfter = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
        profile->setAuthObject(tokens);
    }

    void shareWithAuth(const QRXProfilePtr &p) { handler->shareCaptureWithAuthDelegate(capture, delegate, auth, p); }

    // Waits for the outcome and a little longer, so that a second one would show.
    QVector<QRXTestProgressDelegate::Event> outcomes()
    {
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
        // timeout the callers' own check for exactly one outcome ends the test.
        EXPECT_TRUE(delegate->waitForOutcome(10000));
        QTest::qWait(150);
        return delegate->outcomes();
    }

    // Cuts the file name out of the first recorded upload's multipart body, and returns an empty
    // array if nothing was uploaded, which the cancel case relies on. Rounds that compare it must
    // clear earlier requests first.
    QByteArray uploadedName() const
    {
        const QList<QRXLoopbackRequest> uploads = requestsTo("POST", QStringLiteral("/api/2.0/files/content"));
        if (uploads.isEmpty())
            return {};
        const QByteArray body = uploads.first().body;
        // Ten is the length of the search text including its opening quote, so start points at the
        // first character of the name. For filename="Report.png" the result runs from R up to the
        // closing quote.
        const qsizetype start = body.indexOf("filename=\"") + 10;
        return body.mid(start, body.indexOf('"', start) - start);
    }

    // Members are destroyed in reverse order, so the handler goes first and this directory, with
    // the capture file in it, goes last.
    QTemporaryDir dir;
    QRXCaptureInfoPtr capture = std::make_shared<QRXSharingCaptureInfo>();
    std::shared_ptr<BoxProfile> profile = std::make_shared<BoxProfile>();
    std::shared_ptr<QRXTestProgressDelegate> delegate = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<BoxFakeAuthDelegate> auth = std::make_shared<BoxFakeAuthDelegate>();
    std::shared_ptr<BoxShareHandler> handler = std::make_shared<BoxShareHandler>();
};

TEST_F(BoxShareTest, ASuccessfulShareLeavesTheLinkOnTheClipboard)
{
    QRXSharingOutputManager manager;
    // Obtained from the manager by identifier, not built directly as in the other tests, so the
    // cast also proves that the manager creates the right class.
    auto shared = std::dynamic_pointer_cast<BoxShareHandler>(manager.shareHandlerFor(QStringLiteral("com.velmarine.shareplugin.Box")));
    ASSERT_TRUE(shared);
    // shareWithAuth works on the fixture's handler, so the one from the manager has to take its
    // place.
    handler = shared;
    shareWithAuth(profile);
    const auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Succeeded);
    ASSERT_TRUE(ends.first().message);
    EXPECT_EQ(ends.first().message->string(), QStringLiteral("The link to your capture is ready to be pasted."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(kLink));
    EXPECT_EQ(capture->uploadURL(), QUrl(QLatin1String(kLink)));
    EXPECT_EQ(uploadedName(), QByteArray("Report.png")) << "the capture's title names the upload";

    const auto events = delegate->events();
    ASSERT_FALSE(events.isEmpty());
    // A first report of 0.01 comes before any outcome, and its byte counts stay at zero because
    // progress is given as a fraction.
    EXPECT_EQ(events.first().kind, Kind::Progress);
    EXPECT_FLOAT_EQ(events.first().progress, 0.01f);
    EXPECT_EQ(events.first().bytesSent, 0);
    EXPECT_EQ(events.first().totalSize, 0);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/oauth2/token")).isEmpty()) << "a fresh token is not refreshed";
}

TEST_F(BoxShareTest, ProgressIsPolledWhileTheUploadRuns)
{
    // Holding the reply back for 450 ms leaves room for several polls: the report made at once
    // plus those near 100, 200, 300 and 400 ms. Requiring three leaves some slack for a slow
    // machine.
    server.route("POST", QStringLiteral("/api/2.0/files/content"),
                 json(R"({"entries":[{"type":"file","id":"42"}]})").after(std::chrono::milliseconds(450)));
    shareWithAuth(profile);
    const auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    QVector<QRXTestProgressDelegate::Event> progress;
    // The recorded events also contain the outcome, so progress reports are picked out by kind.
    for (const auto &event : delegate->events()) {
        if (event.kind == Kind::Progress)
            progress.append(event);
    }
    ASSERT_GE(progress.size(), 3) << "0.01 at once, then a report every 0.1 s";
    for (const auto &event : progress) {
        EXPECT_EQ(event.bytesSent, 0);
        EXPECT_EQ(event.totalSize, 0);
        EXPECT_GE(event.progress, 0.0f);
        EXPECT_LE(event.progress, 1.0f);
    }
    EXPECT_FLOAT_EQ(progress.last().progress, 1.0f) << "the whole body was sent before the reply";
    const int count = int(delegate->events().size());
    // Spans two polling intervals, so a timer left running would add at least one event.
    QTest::qWait(250);
    EXPECT_EQ(delegate->events().size(), count) << "polling stops with the outcome";
}

// Each share here must end in one failure and leave both the clipboard and the capture's upload
// URL untouched.
TEST_F(BoxShareTest, SharesThatCannotGoOnFailOnce)
{
    struct Case
    {
        const char *name;
        // Runs after the defaults have been restored, so it needs to change only what its case is
        // about.
        std::function<void()> arrange;
        std::optional<qint64> code;   // none: failure without an error object
    };
    // The order matters for the last row: it deletes the capture file, which is not created again,
    // so a case placed after it would fail for that reason. The profile row has nothing to arrange
    // because its target is chosen inside the loop.
    const Case cases[] = {
        {"offline", [] { QRXTestNetworkState::installOnline(false); }, -1},
        {"not a Box profile", [] {}, -1},
        {"the service refuses the upload",
         [this] {
             server.route("POST", QStringLiteral("/api/2.0/files/content"),
                            QRXLoopbackResponse::json(404, QByteArray(R"({"type":"error","status":404})")));
         },
         404},
        {"no shared link comes back", [this] { linkReply("{}"); }, std::nullopt},
        {"the capture file is gone", [this] { QFile::remove(capture->fileURL().toLocalFile()); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler = std::make_shared<BoxShareHandler>();
        // Puts the network state and both replies back to their working form, undoing what the
        // previous case arranged.
        QRXTestNetworkState::installOnline(true);
        server.route("POST", QStringLiteral("/api/2.0/files/content"), json(R"({"entries":[{"type":"file","id":"42"}]})"));
        linkReply(QByteArray(R"({"shared_link":{"url":")") + kLink + "\"}}");
        c.arrange();
        // Picked by the case's name, so renaming that row here or in the table alone would turn it
        // into an ordinary successful share.
        const QRXProfilePtr target = std::string_view(c.name) == "not a Box profile" ? QRXProfilePtr(std::make_shared<QRXTestProfile>())
                                                                                     : QRXProfilePtr(profile);
        shareWithAuth(target);
        const auto ends = outcomes();
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends.first().kind, Kind::Failed);
        // Compares presence in both directions: a case without a code must deliver no error object
        // at all. It also makes the dereference below valid.
        ASSERT_EQ(ends.first().error.has_value(), c.code.has_value());
        if (c.code) {
            EXPECT_EQ(ends.first().error->code(), *c.code);
            // Code -1 covers both the offline case and the foreign profile, and both carry the
            // same advice to the user.
            if (*c.code == -1) {
                EXPECT_EQ(ends.first().error->localizedFailureReason(),
                          QStringLiteral("Please check your network connection and try again."));
            }
        }
        // The marker is set once in SetUp and not renewed between rounds, so a single stray write
        // would show in the later ones as well.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_TRUE(capture->uploadURL().isEmpty());
    }
}

TEST_F(BoxShareTest, TheRoadWithoutSignInUsesTheStoredTokens)
{
    // Tokens only in the keychain record: read on first use.
    profile->serializeToDictionary();
    // A separate object that knows just the account name and the dialog setting, so its tokens
    // have to come from the record. Leaving out openDialogPrefKey would bring up the window.
    auto stored = BoxProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountNameKey"), kAccount},
                                                                {QStringLiteral("openDialogPrefKey"), false}});
    handler->shareCapture(capture, delegate, stored);
    auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Succeeded);

    // Without any token: one failure without an error, and no sign-in.
    delegate = std::make_shared<QRXTestProgressDelegate>();
    handler = std::make_shared<BoxShareHandler>();
    // A new profile has neither account nor tokens, and its dialog preference is still true; the
    // failure has to arrive without a click on a window.
    handler->shareCapture(capture, delegate, std::make_shared<BoxProfile>());
    ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Failed);
    EXPECT_FALSE(ends.first().error);
    EXPECT_EQ(auth->requests, 0);
}

TEST_F(BoxShareTest, AnExpiringTokenIsRefreshedBeforeTheUpload)
{
    // Still valid for 30 seconds but too close to its end to be used. The refresh limit thus lies
    // somewhere between this value and the 3600 seconds of the fixture.
    setTokens(30);
    shareWithAuth(profile);
    const auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Succeeded);
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/oauth2/token")).size(), 1);
    const QList<QRXLoopbackRequest> uploads = requestsTo("POST", QStringLiteral("/api/2.0/files/content"));
    ASSERT_EQ(uploads.size(), 1);
    // The fixture's own token is access-1, so fresh-access proves that the upload waited for the
    // refreshed token.
    EXPECT_EQ(uploads.first().header("Authorization"), QByteArray("Bearer fresh-access"));
}

// Plays the host's part in a sign-in and follows each kind of answer through to the share's
// outcome, the reports made to the authentication delegate and the number of uploads.
TEST_F(BoxShareTest, SignInThroughTheHost)
{
    struct Case
    {
        const char *name;
        bool redirect;       // hand back a redirect ...
        bool rightState;     // ... carrying the pending state
        bool code;           // ... and a code (none: the user pressed Deny)
        bool error;          // the callback carries an error
        Kind outcome;
        // Counts reports to the authentication delegate, which are separate from the outcome given
        // to the progress delegate.
        int succeededReports;
        int failedReports;
        int uploads;
    };
    // A cancelled sign-in is the row with neither a success nor a failure report. A wrong state
    // and a Deny both count as failed, and no row but the first uploads anything.
    const Case cases[] = {
        {"an accepted hand-back", true, true, true, false, Kind::Succeeded, 1, 0, 1},
        {"a refused hand-back", true, false, true, false, Kind::Failed, 0, 1, 0},
        {"Deny on the sign-in page", true, true, false, false, Kind::Failed, 0, 1, 0},
        {"a cancelled sign-in", false, false, false, true, Kind::Cancelled, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all rounds and the upload count is compared exactly, so requests
        // from the previous round must go.
        server.clearRequests();
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler = std::make_shared<BoxShareHandler>();
        auth = std::make_shared<BoxFakeAuthDelegate>();
        // Without tokens the handler cannot upload and has to ask the host for a sign-in.
        auto p = std::make_shared<BoxProfile>();
        p->setOpenDialogPref(false);
        shareWithAuth(p);
        // Checked without waiting: the request must reach the delegate before the share call
        // returns.
        ASSERT_EQ(auth->requests, 1);
        ASSERT_TRUE(auth->callback);
        // The host runs the profile's sign-in, then calls back.
        p->authFlowWithCompletionHandler(nullptr);
        // Stays empty for the cancelled sign-in, where the callback carries nothing but an error.
        std::optional<QVariantMap> userInfo;
        if (c.redirect) {
            // Read after the sign-in flow has been started, so that it is the state the profile is
            // waiting for. A state that differs makes the hand-back refused, even with a code in
            // it.
            const QString state = c.rightState ? p->authState() : QStringLiteral("FORGED");
            userInfo = QVariantMap{{QStringLiteral("response"),
                                    QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?state=") + state
                                         + (c.code ? QStringLiteral("&code=abc") : QStringLiteral("&error=access_denied")))}};
        }
        std::optional<QRXError> error;
        // The host's own code, -3, belongs to a case that must end as Cancelled and not as Failed.
        if (c.error)
            error = QRXError(QStringLiteral("host"), -3);
        auth->callback(userInfo, error);
        const auto ends = outcomes();
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends.first().kind, c.outcome);
        if (c.outcome == Kind::Failed) {
            ASSERT_TRUE(ends.first().error);
            EXPECT_EQ(ends.first().error->code(), -1);
        }
        EXPECT_EQ(auth->succeeded.size(), c.succeededReports);
        EXPECT_EQ(auth->failed.size(), c.failedReports);
        EXPECT_EQ(requestsTo("POST", QStringLiteral("/api/2.0/files/content")).size(), c.uploads);
        // Selects the Deny case alone: the state matches, but the redirect has an error where the
        // code would be.
        if (c.redirect && c.rightState && !c.code) {
            // Deny clears what an accepted hand-back would have set: no code, no access token, no
            // pending state; nothing is exchanged.
            EXPECT_FALSE(p->authCode());
            EXPECT_TRUE(p->authObject().accessToken.isEmpty());
            EXPECT_TRUE(p->authState().isEmpty());
            EXPECT_FALSE(p->isSignedIn());
            EXPECT_TRUE(requestsTo("POST", QStringLiteral("/oauth2/token")).isEmpty());
        }
    }
}

// Guards against reference cycles through the stored callbacks, which could keep a finished
// share's objects alive.
TEST_F(BoxShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    qrx::test::QRXShareLifetime lifetime;
    {
        // Local objects are used because the fixture's members would hold references of their own
        // until the test ends. Only the file is borrowed from the fixture's capture.
        auto road = std::make_shared<BoxShareHandler>();
        auto progress = std::make_shared<QRXTestProgressDelegate>();
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(capture->fileURL());
        auto host = std::make_shared<BoxFakeAuthDelegate>();
        auto p = std::make_shared<BoxProfile>();
        p->setOpenDialogPref(false);
        // Covers the profile, the capture and the progress delegate, and starts before the share
        // so that later references are included.
        lifetime.watch(p, shot, progress);
        road->shareCaptureWithAuthDelegate(shot, progress, host, p);
        ASSERT_TRUE(host->callback);
        p->authFlowWithCompletionHandler(nullptr);
        // The host calls back once and lets go of the callback.
        const auto callback = std::exchange(host->callback, nullptr);
        callback(QVariantMap{{QStringLiteral("response"), QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?state=")
                                                                + p->authState() + QStringLiteral("&code=abc"))}},
                 std::nullopt);
        ASSERT_TRUE(progress->waitForOutcome(10000));
        EXPECT_EQ(progress->outcomes().first().kind, Kind::Succeeded);
    }
    // The block has ended and with it the test's own references, the callback among them. Anything
    // still alive would be held by something the share left behind.
    EXPECT_TRUE(lifetime.allGone());
}

TEST_F(BoxShareTest, CancellingTheUploadReportsOneCancellation)
{
    // The upload gets no answer, so the share cannot finish on its own before it is cancelled.
    server.route("POST", QStringLiteral("/api/2.0/files/content"), QRXLoopbackResponse::stall());
    shareWithAuth(profile);
    // The tokens are fresh, so the first request to arrive is the upload itself. Cancelling
    // earlier might hit the share before it had sent anything.
    ASSERT_TRUE(waitUntil([this] { return server.requestCount() >= 1; }, 10000));
    handler->cancelShare();
    const auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Cancelled);
    // Lets go of the connection that was left without a reply.
    server.dropStalled();
}

TEST_F(BoxShareTest, ALinkThatIsNoURLStillSucceeds)
{
    // The upload has worked by the time this text arrives, so the share still succeeds, but with a
    // different message and with nothing put on the clipboard.
    linkReply(R"({"shared_link":{"url":"not a link"}})");
    shareWithAuth(profile);
    const auto ends = outcomes();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().kind, Kind::Succeeded);
    EXPECT_EQ(ends.first().message->string(), QStringLiteral("Upload succeeded"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(capture->uploadURL().isEmpty());
}

TEST_F(BoxShareTest, TheShareWindowIsAFreeCentredWindowEvenWhenTheHostOffersASheet)
{
    // Small and visible, so a share window attached to it as a sheet would differ from the free,
    // centred one expected here.
    QWidget hostWindow;
    hostWindow.resize(300, 200);
    hostWindow.show();
    auto sheetHost = std::make_shared<QRXTestSheetProgressDelegate>(&hostWindow);
    profile->setOpenDialogPref(true);
    handler->shareCaptureWithAuthDelegate(capture, sheetHost, auth, profile);
    ASSERT_TRUE(waitUntil([this] { return handler->shareWindowController() != nullptr; }));
    expectFreeCentredWindowOnTop(handler->shareWindowController()->window());
    // Ends the share from the window, and the wait that follows keeps hostWindow alive until the
    // outcome is in.
    handler->shareWindowController()->ui().cancelButton->click();
    ASSERT_TRUE(sheetHost->waitForOutcome());
}

TEST_F(BoxShareTest, TheShareWindowDecides)
{
    struct Case
    {
        const char *name;
        bool share;
        // The state given to the checkbox; it should reach the profile only when the share is
        // confirmed.
        bool askAgain;
    };
    const Case cases[] = {{"share, ask no more", true, false}, {"cancel", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // uploadedName() looks at the first upload on record, so one left from the sharing round
        // would be taken for an upload after cancel.
        server.clearRequests();
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler = std::make_shared<BoxShareHandler>();
        // Set anew each round, because the first case leaves the preference at false and no window
        // would open in the second.
        profile->setOpenDialogPref(true);
        shareWithAuth(profile);
        ASSERT_TRUE(waitUntil([this] { return handler->shareWindowController() != nullptr; }));
        // A plain pointer that is used again after the outcome, so the handler has to stay in
        // place until the end of the round.
        BoxShareWindowController *window = handler->shareWindowController();
        EXPECT_TRUE(window->window()->isVisible());
        EXPECT_TRUE(window->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The field starts with the file's name without its ending, not with the capture's title,
        // which is "Report".
        EXPECT_EQ(window->ui().titleField->text(), QStringLiteral("Screen Shot"));
        window->ui().titleField->setText(QStringLiteral("Edited"));
        // Unchecked in both cases, so in the cancel round an unchanged preference shows that the
        // box was ignored.
        window->ui().askForFilenameCheckbox->setChecked(c.askAgain);
        (c.share ? window->ui().shareButton : window->ui().cancelButton)->click();
        const auto ends = outcomes();
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends.first().kind, c.share ? Kind::Succeeded : Kind::Cancelled);
        // The ending is added back to the edited text, making "Edited" into Edited.png; after
        // cancel there is no upload and so no name.
        EXPECT_EQ(uploadedName(), c.share ? QByteArray("Edited.png") : QByteArray());
        EXPECT_EQ(profile->openDialogPref(), c.share ? c.askAgain : true) << "cancel leaves the setting";
        EXPECT_FALSE(window->window()->isVisible());
    }
}

} // namespace
