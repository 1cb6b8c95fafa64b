/*
 * Drives the plugin from share request to reported outcome, with real widgets and a loopback
 * server in place of the site. The handler asks the host to sign in when no account is set, then
 * opens a window controller, which checks the fields, publishes the capture and tells the progress
 * delegate how it ended. The account lives in one shared API object, so the fixture signs out
 * before and after each test. Much of the work is queued on the event loop, so tests let it run
 * before they look at a window. Keychain and workspace are replaced for the life of the fixture.
 */
#include "PanoptoFakeSite.h"
#include "PanoptoTestSupport.h"

#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/QRXSharingApplication.h>
#include <QRXSharingPlugins/Panopto/PanoptoAPI.h>
#include <QRXSharingPlugins/Panopto/PanoptoPlugin.h>
#include <QRXSharingPlugins/Panopto/PanoptoProfile.h>
#include <QRXSharingPlugins/Panopto/PanoptoProfileViewController.h>
#include <QRXSharingPlugins/Panopto/PanoptoShareHandler.h>
#include <QRXSharingPlugins/Panopto/PanoptoShareWindowController.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include "ui_PanoptoProfileViewController.h"
#include "ui_PanoptoShareWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// A host's authentication delegate that keeps the callbacks it is given.
class RecordingAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
public:
    const QRXClass &qrxClass() const override { return PanoptoProfile::staticClass(); }
    void authenticationSucceededForProfileDict(const QVariantMap &) override {}
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &) override {}
    // Stores the callback without running it, so a test decides when the sign-in ends and whether
    // an account is set by then.
    void authenticationRequiredForProfile(const QRXProfilePtr &profile, Callback callbackHandler) override
    {
        profiles << profile;
        callbacks << std::move(callbackHandler);
    }
    // Takes the oldest callback off the list before running it, so it runs once and its captures
    // are released afterwards. Both arguments are empty: the receiver learns nothing from them and
    // has to look at the account. The list must not be empty.
    void callBack() { callbacks.takeFirst()(std::nullopt, std::nullopt); }

    // Keeps the profiles alive for as long as the recorder holds them, which matters to a test
    // about lifetimes.
    QList<QRXProfilePtr> profiles;
    QList<Callback> callbacks;
};

// Runs the event loop a few times, since handling one event may queue another. It does not wait
// for new events, so a result that depends on the network needs waitForOutcome() instead.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Holds the fake surroundings and one set of share objects. Tests start signed out, with a capture
// that has a title and a small file on disk.
class PanoptoShareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a server or a
        // directory.
        ASSERT_TRUE(server.isListening() && dir.isValid());
        // The API object is shared across tests, so an account left by another one would change
        // which path a share takes.
        api->signOut();
        // The ampersand lets later tests tell apart the title taken from the capture, the typed
        // title and the escaped one in the upload.
        capture->setTitle(QStringLiteral("Board & notes"));
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'v'));
        file.close();
        capture->setFileURL(QUrl::fromLocalFile(path));
    }

    void TearDown() override
    {
        // The application's delegate is global and would otherwise carry over into the next test.
        // The final settle() runs queued work while the server and the other members still exist.
        QRXSharingApplication::setDelegate(nullptr);
        api->signOut();
        settle();
    }

    // Sets an account directly, without browser or callback. It carries the loopback server's
    // address, so a publish goes to the fake site.
    void signIn() { api->setAccount(makeAccount(server.baseURL())); }

    // Shares the fixture's capture and returns the controller that the handler holds afterwards.
    // This is null if no window was made, so callers check it first.
    std::shared_ptr<PanoptoShareWindowController> openWindow(const QRXProgressDelegatePtr &progress)
    {
        handler->shareCapture(capture, progress, profile);
        settle();
        return handler->shareWindowController();
    }

    // Members are built in this order and destroyed in reverse. The two replacements therefore
    // stand before PanoptoAPI::shared() is called below and go last.
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    QRXLoopbackServer server;
    // Built on the server, so it has to be declared after it.
    PanoptoFakeSite site{server};
    QTemporaryDir dir;
    std::shared_ptr<PanoptoAPI> api = PanoptoAPI::shared();
    std::shared_ptr<PanoptoProfile> profile = PanoptoProfile::defaultProfile();
    QRXCaptureInfoPtr capture = std::make_shared<QRXSharingCaptureInfo>();
    std::shared_ptr<QRXTestProgressDelegate> delegate = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<PanoptoShareHandler> handler = std::make_shared<PanoptoShareHandler>();
};

TEST_F(PanoptoShareTest, PluginAndProfileAnswers)
{
    const PanoptoPlugin plugin;
    EXPECT_EQ(plugin.bundleIdentifier(), QStringLiteral("com.velmarine.shareplugin.PanoptoPlugin"));
    EXPECT_EQ(plugin.pluginName(), QStringLiteral("Panopto"));
    EXPECT_EQ(plugin.humanReadableDescription(), QStringLiteral("Sends captures to Panopto"));
    EXPECT_FALSE(plugin.pluginIcon().isNull());
    EXPECT_EQ(plugin.setOfSupportedUTITypes(), (QSet<QString>{"public.mpeg-4", "com.apple.quicktime-movie"}));
    EXPECT_TRUE(plugin.allowsMultipleInstances());
    EXPECT_EQ(plugin.profileClass().name(), QStringLiteral("PanoptoProfile"));
    EXPECT_EQ(plugin.shareHandlerClass().name(), QStringLiteral("PanoptoShareHandler"));
    // Fatal, because the next line dereferences the class.
    ASSERT_TRUE(plugin.profileViewControllerClass());
    EXPECT_TRUE(plugin.profileViewControllerClass()->instancesRespondToInitWithProfileAuthDelegate());

    profile->setGuid(QStringLiteral("g-1"));
    // Stays empty although a guid was just set, so the guid is not part of what the profile saves.
    EXPECT_TRUE(profile->serializeToDictionary().isEmpty());
    // No dictionary and one with an unknown key must both give a usable profile, with no guid in
    // it.
    for (const std::optional<QVariantMap> &dictionary : {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap{{"x", 1}})}) {
        const QRXProfilePtr made = plugin.profileClass().profileWithDictionary(dictionary);
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isValid());
        EXPECT_TRUE(made->guid().isEmpty());
    }
}

TEST_F(PanoptoShareTest, SignInFlowOpensTheBrowserOnlyWithoutAnAccount)
{
    bool called = false;
    // The return value is false even though the browser opens, so false does not mean that the
    // flow failed. An empty handler is accepted too.
    EXPECT_FALSE(profile->authFlowWithCompletionHandler([&](auto, auto) { called = true; }));
    EXPECT_FALSE(profile->authFlowWithCompletionHandler({}));
    EXPECT_EQ(workspace.workspace().openedURLs().size(), 2);
    // The equals sign shows up as %3D, so the redirect pair travels inside the value of an outer
    // query parameter and is not one at the top level.
    EXPECT_TRUE(workspace.workspace().openedURLs().first().toString(QUrl::FullyEncoded).contains(
        QStringLiteral("redirect_uri%3Dvelmarineframix%3A%2F%2Foutput%2Fpanopto%2Fauth")));
    signIn();
    EXPECT_FALSE(profile->authFlowWithCompletionHandler({}));
    // Still 2, one for each call made while signed out: the call with an account opened nothing.
    EXPECT_EQ(workspace.workspace().openedURLs().size(), 2);
    EXPECT_FALSE(called);
}

TEST_F(PanoptoShareTest, SettingsViewShowsAndSignsOutTheAccount)
{
    // Records each login state it is told, so the order and number of notifications can be
    // checked, not just the last one.
    struct Status : PanoptoProfileStatusDelegate
    {
        void loginStatusChanged(bool loggedIn) override { states << loggedIn; }
        QList<bool> states;
    };
    auto status = std::make_shared<Status>();
    auto auth = std::make_shared<RecordingAuthDelegate>();
    signIn();
    PanoptoProfileViewController controller(profile, auth);
    controller.setStatusDelegate(status);
    settle();
    EXPECT_EQ(controller.ui().signInButton->text(), QStringLiteral("Sign Out"));
    EXPECT_EQ(controller.ui().accountTextField->text(), QStringLiteral("Ada Example"));
    EXPECT_EQ(status->states, QList<bool>{true});

    // Placed by hand so that the sign-out below has a stored entry to remove.
    keychain.store().add({QStringLiteral("Panopto Account"), QStringLiteral("Panopto Account"), QString()}, "{}");
    // One button serves both directions; with an account present, a click signs out.
    QTest::mouseClick(controller.ui().signInButton, Qt::LeftButton);
    settle();
    EXPECT_FALSE(api->account());
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_EQ(controller.ui().signInButton->text(), QStringLiteral("Sign In..."));
    EXPECT_TRUE(controller.ui().accountTextField->text().isEmpty());
    EXPECT_EQ(status->states, (QList<bool>{true, false}));
    // Signing out is done by the panel alone, without asking the host.
    EXPECT_TRUE(auth->profiles.isEmpty());

    // Signing in asks the host once; its callback refreshes the panel, here still signed out.
    QTest::mouseClick(controller.ui().signInButton, Qt::LeftButton);
    ASSERT_EQ(auth->profiles.size(), 1);
    EXPECT_EQ(auth->profiles.first(), profile);
    status.reset();   // a status delegate that has gone away is not called
    auth->callBack();
    settle();
    EXPECT_EQ(controller.ui().signInButton->text(), QStringLiteral("Sign In..."));

    // Made with the profile alone, it keeps neither a profile nor a delegate.
    PanoptoProfileViewController bare(profile);
    QTest::mouseClick(bare.ui().signInButton, Qt::LeftButton);
    // The count is still 1 from the earlier click: with no delegate, this click reaches nobody.
    EXPECT_EQ(auth->profiles.size(), 1);
}

TEST_F(PanoptoShareTest, HandlerShowsTheWindowOnlyForItsOwnProfileAndAfterSignIn)
{
    // A profile of another class and a missing capture are both turned away before a window is
    // made.
    handler->shareCapture(capture, delegate, std::make_shared<QRXTestProfile>());
    handler->shareCapture(nullptr, delegate, profile);
    settle();
    EXPECT_FALSE(handler->shareWindowController());

    auto auth = std::make_shared<RecordingAuthDelegate>();
    handler->shareCaptureWithAuthDelegate(capture, delegate, auth, profile);
    settle();
    ASSERT_EQ(auth->callbacks.size(), 1);
    // The window has to wait for the host's callback.
    EXPECT_FALSE(handler->shareWindowController());
    auth->callBack();   // still signed out
    // A callback without an account counts as a cancelled sign-in. The count of 1 also shows that
    // the two refused shares above reported nothing.
    EXPECT_EQ(delegate->outcomes().size(), 1);
    EXPECT_EQ(delegate->outcomes().first().kind, Kind::Cancelled);

    handler->shareCaptureWithAuthDelegate(capture, delegate, auth, profile);
    // The account must be set before the callback runs, because the handler looks at it then to
    // choose between window and cancel.
    signIn();
    auth->callBack();
    settle();
    ASSERT_TRUE(handler->shareWindowController());
    EXPECT_TRUE(handler->shareWindowController()->window()->isVisible());

    // Signed in, the host is not asked.
    auto second = std::make_shared<PanoptoShareHandler>();
    second->shareCaptureWithAuthDelegate(capture, delegate, auth, profile);
    settle();
    // Both earlier callbacks have been taken off the list, so an empty list means that the second
    // handler added none.
    EXPECT_TRUE(auth->callbacks.isEmpty());
    ASSERT_TRUE(second->shareWindowController());
    handler->shareWindowController()->window()->close();
    second->shareWindowController()->window()->close();
}

TEST_F(PanoptoShareTest, WindowIsASheetOnTheHostsWindowOrAFreeWindowOnTop)
{
    QWidget host;
    host.show();
    // This delegate offers a host window, which makes the share window its child and blocks only
    // that window.
    auto sheetHost = std::make_shared<QRXTestSheetProgressDelegate>(&host);
    const auto sheet = openWindow(sheetHost);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->window()->parentWidget(), &host);
    EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
    // Title from the capture, unfiltered; no error line.
    EXPECT_EQ(sheet->ui().titleField->text(), QStringLiteral("Board & notes"));
    EXPECT_TRUE(sheet->ui().errorField->isHidden());
    // Cancelling closes the window and reports the outcome; both are visible at once, without
    // another settle().
    sheet->cancel();
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_EQ(sheetHost->outcomes().first().kind, Kind::Cancelled);

    // The same delegate type with no window to offer leads to the free-standing form.
    const auto free = openWindow(std::make_shared<QRXTestSheetProgressDelegate>(nullptr));
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->window()->parentWidget());
    EXPECT_TRUE(free->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    free->window()->close();
}

TEST_F(PanoptoShareTest, EditingFiltersMarkupCharactersAndWarnsAtTheLimits)
{
    const auto window = openWindow(delegate);
    ASSERT_TRUE(window);
    QLineEdit *title = window->ui().titleField;
    title->clear();
    // Typed key by key because the filter acts on user edits; a title set by the program keeps its
    // ampersand. Here "<", ">" and "&" are dropped, leaving "abcd".
    QTest::keyClicks(title, QStringLiteral("a<b>c&d"));
    EXPECT_EQ(title->text(), QStringLiteral("abcd"));
    EXPECT_TRUE(window->ui().errorField->isHidden());

    struct Case { QLineEdit *field; qsizetype length; const char *message; };
    // The limits are exclusive: 127 characters pass and 128 give the warning, likewise 4999 and
    // 5000 for the description.
    const Case cases[] = {
        {title, 127, ""},
        {title, 128, "Title must be less than 128 characters"},
        {window->ui().descriptionField, 4999, ""},
        {window->ui().descriptionField, 5000, "Description must be less than 5000 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Grapheme clusters count once: "e" with a combining accent is one character.
        c.field->setText(QString(c.length - 1, QLatin1Char('x')) + QStringLiteral("e\u0301"));
        // setText() does not emit textEdited, so the signal is sent by hand to run the check. For
        // length 127 the text is 126 "x" plus two code units for the accented letter: 128 units,
        // but 127 characters, so no warning.
        Q_EMIT c.field->textEdited(c.field->text());
        EXPECT_EQ(c.field->text().size(), c.length + 1);   // the text is not cut
        EXPECT_EQ(window->ui().errorField->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(window->ui().errorField->isHidden(), QString::fromUtf8(c.message).isEmpty());
        // Emptied so that an overlong title cannot influence the description cases that follow.
        c.field->clear();
    }
    window->window()->close();
}

TEST_F(PanoptoShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    // Declared outside the block so that it can still be asked after the strong pointers inside
    // have gone.
    qrx::test::QRXShareLifetime lifetime;
    {
        auto road = std::make_shared<PanoptoShareHandler>();
        auto progress = std::make_shared<QRXTestProgressDelegate>();
        // A capture of its own is needed, since the fixture's one lives until the end of the test.
        // Only the file is borrowed.
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(capture->fileURL());
        auto auth = std::make_shared<RecordingAuthDelegate>();
        // The window's sign-in panel reaches the host through the application's delegate.
        QRXSharingApplication::setDelegate(auth);
        auto signingIn = PanoptoProfile::defaultProfile();
        // Watching starts before the share, while the test still holds all three objects.
        lifetime.watch(signingIn, shot, progress);
        road->shareCaptureWithAuthDelegate(shot, progress, auth, signingIn);
        ASSERT_EQ(auth->callbacks.size(), 1);
        // Drops the recorder's own reference to the profile, so that a survivor at the end points
        // to the share objects and not to the test's delegate.
        auth->profiles.clear();
        signIn();
        auth->callBack();
        settle();
        ASSERT_TRUE(road->shareWindowController());
        ASSERT_TRUE(road->shareWindowController()->loginVC());
        // Ends the share through the window, whose cancel has to release what the sign-in callback
        // and the panel held.
        road->shareWindowController()->cancel();
        ASSERT_EQ(progress->outcomes().size(), 1);
        EXPECT_EQ(progress->outcomes().first().kind, Kind::Cancelled);
    }
    // Lets queued work finish first, as it may still hold references.
    settle();
    EXPECT_TRUE(lifetime.allGone());
}

TEST_F(PanoptoShareTest, ShareChecksTheInputThenPublishesAndReports)
{
    const auto window = openWindow(delegate);
    ASSERT_TRUE(window);
    window->ui().titleField->clear();
    // An empty title stops the share inside the window: it stays open for correction and nothing
    // reaches the server.
    window->share();
    EXPECT_EQ(window->ui().errorField->text(), QStringLiteral("Title is required"));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(server.requestCount(), 0);

    // Signed out, the publish fails at once with notSignedIn.
    window->ui().titleField->setText(QStringLiteral("T"));
    window->share();
    // A valid title closes the window even when the publish then fails, so the error goes to the
    // progress delegate and not to the error line. The outcome is checked without settle(), as it
    // is reported within share().
    EXPECT_FALSE(window->window()->isVisible());
    ASSERT_EQ(delegate->outcomes().size(), 1);
    EXPECT_EQ(delegate->outcomes().first().kind, Kind::Failed);
    EXPECT_EQ(delegate->outcomes().first().error, QRXError(QStringLiteral("QRXSharing.PanoptoError"), 2));

    // Signed in, the window reports the link; the handler may go meanwhile.
    signIn();
    // A new delegate keeps this outcome apart from the failure already recorded in the fixture's
    // one.
    auto succeeding = std::make_shared<QRXTestProgressDelegate>();
    const auto second = openWindow(succeeding);
    ASSERT_TRUE(second);
    second->share();
    // The test still holds the window controller through "second", so only the handler's own
    // reference goes away.
    handler.reset();
    ASSERT_TRUE(succeeding->waitForOutcome(20000));
    const QRXTestProgressDelegate::Event outcome = succeeding->outcomes().first();
    EXPECT_EQ(outcome.kind, Kind::Succeeded);
    EXPECT_EQ(outcome.message->string(), QStringLiteral("Panopto Upload Successful!"));
    // The link is written back to the capture. It joins the account's base address with the
    // session id from the fake site.
    EXPECT_EQ(capture->uploadURL(), QUrl(server.baseURL().toString() + QStringLiteral("/Panopto/Pages/Viewer.aspx?id=session-9")));
    QList<QRXTestProgressDelegate::Event> progress;
    for (const auto &event : succeeding->events()) {
        if (event.kind == Kind::Progress)
            progress << event;
    }
    // Fatal, since last() needs at least one event.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_FLOAT_EQ(progress.last().progress, 1.0f);
    // The last progress event carries the fraction alone and leaves both byte counts at 0, so a
    // display must not work out the fraction from them.
    EXPECT_EQ(progress.last().bytesSent, 0);
    EXPECT_EQ(progress.last().totalSize, 0);
    // The title comes from the capture with its ampersand intact and is escaped once on its way
    // into the XML.
    EXPECT_TRUE(site.objects().value(QStringLiteral("ucs.xml")).contains("<Title>Board &amp; notes</Title>"));
}

TEST_F(PanoptoShareTest, SignInPanelEnablesSharingWhileAnAccountIsStored)
{
    const auto host = std::make_shared<RecordingAuthDelegate>();
    QRXSharingApplication::setDelegate(host);
    const auto signedOut = openWindow(delegate);
    ASSERT_TRUE(signedOut && signedOut->loginVC());
    // The window opens while signed out, but its submit button is off because there is no account
    // to publish with.
    EXPECT_FALSE(signedOut->ui().submitButton->isEnabled());
    signedOut->window()->close();

    // The first window is closed before the account is set, so the button's state in the next one
    // comes from the account found on opening.
    signIn();
    const auto signedInWindow = openWindow(delegate);
    ASSERT_TRUE(signedInWindow && signedInWindow->loginVC());
    EXPECT_TRUE(signedInWindow->ui().submitButton->isEnabled());
    signedInWindow->window()->close();
}

} // namespace
