/*
 * Shares a small capture file to a YouTube service played by a loopback server and checks both
 * what was sent and what the user would see. The fixture routes the channel lookup and the two
 * upload requests, and each test changes a route, a profile setting or an alert answer before it
 * starts a share. A share reports through the progress delegate and asks for sign-in through the
 * auth delegate, whose callback the test calls itself. The tests cover direct uploads, sign-in
 * without a channel, the legal notice, cancelling, the start timeout, the options window and the
 * settings view.
 */
#include "GoogleTestFixture.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/YouTube/YouTubeProfile.h>
#include <QRXSharingPlugins/YouTube/YouTubePublicShareHandler.h>
#include <QRXSharingPlugins/YouTube/YouTubeServiceAPI.h>
#include <QRXSharingPlugins/YouTube/YouTubeShareWindowController.h>
#include <QRXSharingPlugins/YouTube/YouTubeViewController.h>
#include <QRXSharingPlugins/YouTube/ui_YouTubeProfileView.h>
#include <QRXSharingPlugins/YouTube/ui_YouTubeShareWindowController.h>

#include <tests/support/QRXTestProgressDelegate.h>
#include <tests/support/QRXWindowChecks.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTest>

namespace qrx::test {
namespace {

// A YouTube service whose account has a channel; uploads create video vid-1.
class YouTubeShareTest : public GoogleServiceTest
{
protected:
    void SetUp() override
    {
        // Comes first because the routes below are set on the server of the base fixture.
        GoogleServiceTest::SetUp();
        // The service manager is shared by the whole process, so an authorizer left by an earlier
        // test would otherwise still count as signed in here.
        YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
        serveChannel(true);
        // An upload takes two requests: this POST carries the video's details, and its Location
        // header names the address that the file's bytes are then PUT to.
        server.route("POST", QStringLiteral("/upload/youtube/v3/videos"),
                     QRXLoopbackResponse::withStatus(200).header("Location", server.url(QStringLiteral("/upload/video/1")).toEncoded()));
        // The id in this reply is what the share link is built from.
        server.route("PUT", QStringLiteral("/upload/video/1"), QRXLoopbackResponse::json(200, QByteArray(R"({"id":"vid-1"})")));
        file = QRXTestEnvironment::temporaryRoot() + QStringLiteral("/Demo.mov");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(64 * 1024, 'v'));
        out.close();
        // The capture's title differs from the file's name, so a test can tell whether a title
        // came from the capture or from Demo.mov.
        capture = std::make_shared<QRXSharingCaptureInfo>();
        capture->setFileURL(QUrl::fromLocalFile(file));
        capture->setTitle(QStringLiteral("Capture Title"));
    }

    void TearDown() override
    {
        // The timeout is static and one test shortens it, so it is put back for the tests that run
        // afterwards.
        YouTubePublicShareHandler::setStartTimeoutForTesting(YouTubePublicShareHandler::startTimeoutMs);
        YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
        GoogleServiceTest::TearDown();
    }

    // Can be called again after SetUp: the tests without a channel rely on the later route
    // replacing the earlier one.
    void serveChannel(bool linked)
    {
        server.route("GET", QStringLiteral("/youtube/v3/channels"),
                     QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{
                         {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("status"),
                                                                           QJsonObject{{QStringLiteral("isLinked"), linked}}}}}}})));
    }

    // Has everything a share needs to go straight to the upload: a token, the legal notice marked
    // as shown and prompting turned off. Tests of the notice or the options window switch the
    // matching setting back.
    std::shared_ptr<YouTubeProfile> signedInProfile()
    {
        auto profile = std::make_shared<YouTubeProfile>();
        profile->setUserEmail(QStringLiteral("a@example.com"));
        profile->setShownLegalText(true);
        profile->setUploadWithoutPrompting(true);
        profile->setAuthToken(std::make_shared<GoogleAuthorization>(QStringLiteral("at-1"), QStringLiteral("rt-1"), QDateTime(),
                                                                    QStringLiteral("a@example.com"), QStringLiteral("u1")));
        return profile;
    }

    // With wait set, this blocks until the share has an outcome, for up to ten seconds. Tests that
    // must act during the share pass false and get the handler back while the work is still going
    // on.
    std::shared_ptr<YouTubePublicShareHandler> share(const std::shared_ptr<YouTubeProfile> &profile, bool wait = true)
    {
        auto handler = std::make_shared<YouTubePublicShareHandler>();
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
        if (wait) {
            EXPECT_TRUE(progress->waitForOutcome(10000));
        }
        return handler;
    }

    // Reads the first upload POST still on record, so a test that shares more than once has to
    // clear the requests in between. If there was none, value(0) yields a default request and the
    // comparisons fail instead of reading past the end.
    QJsonObject uploadedVideo() const { return bodyOf(requestsTo("POST", QStringLiteral("/upload/youtube/v3/videos")).value(0)); }

    QString file;
    QRXCaptureInfoPtr capture;
    // Outcomes add up in a delegate, so each further share in a test needs a new one before its
    // outcomes can be counted.
    std::shared_ptr<QRXTestProgressDelegate> progress = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<GoogleFakeAuthDelegate> auth = std::make_shared<GoogleFakeAuthDelegate>();
};

TEST_F(YouTubeShareTest, SignedInProfileUploadsAtOnceWithTheCapturesTitleAndItsPrivacy)
{
    // Access 1 is sent as unlisted and 2 as private; 0, an unset value and an unknown one such as
    // 5 all become public.
    const struct { std::optional<qint64> access; const char *privacy; } cases[] = {
        {std::nullopt, "public"}, {0, "public"}, {1, "unlisted"}, {2, "private"}, {5, "public"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.privacy);
        // Without this, uploadedVideo() would go on returning the first case's request.
        server.clearRequests();
        progress = std::make_shared<QRXTestProgressDelegate>();
        const std::shared_ptr<YouTubeProfile> profile = signedInProfile();
        profile->setShareAccess(c.access);
        share(profile);
        ASSERT_EQ(progress->outcomes().size(), 1);
        ASSERT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
        const QJsonObject video = uploadedVideo();
        // The whole snippet is compared, so this also proves that no description key is sent.
        EXPECT_EQ(video.value(QStringLiteral("snippet")).toObject(), (QJsonObject{{QStringLiteral("title"), QStringLiteral("Capture Title")}}));
        EXPECT_EQ(video.value(QStringLiteral("status")).toObject().value(QStringLiteral("privacyStatus")).toString(), QLatin1String(c.privacy));
        // An account that is already signed in is not checked for a channel again.
        EXPECT_TRUE(requestsTo("GET", QStringLiteral("/youtube/v3/channels")).isEmpty());
        // The PUT has to carry the complete file of 65536 bytes that SetUp wrote.
        EXPECT_EQ(requestsTo("PUT", QStringLiteral("/upload/video/1")).value(0).body.size(), 64 * 1024);
        const QString link = QStringLiteral("https://www.youtube.com/watch?v=vid-1");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
        // All five cases share one capture, and comparing the whole map shows that repeated shares
        // leave just the link in it.
        EXPECT_EQ(capture->profileSpecificInfo(), (QVariantMap{{QStringLiteral("shareURL"), link}}));
    }
    EXPECT_TRUE(recordedAlerts().isEmpty());
}

TEST_F(YouTubeShareTest, FreshSignInOfAnAccountWithoutAChannelFailsAndForgetsIt)
{
    serveSignIn(QStringLiteral("nochannel@example.com"));
    serveChannel(false);
    auto profile = std::make_shared<YouTubeProfile>();
    // The returned handler is dropped while sign-in is still pending, so the share has to carry on
    // without the caller holding it.
    share(profile, false);
    // The redirect below answers the latest sign-in request, so that request must have been made
    // first.
    ASSERT_TRUE(waitUntil([&] { return auth->requests == 1; }));
    auth->callback(QVariantMap{{QStringLiteral("response"), redirectForLastSignIn()}}, std::nullopt);
    ASSERT_TRUE(progress->waitForOutcome());
    const auto outcome = progress->outcomes().first();
    ASSERT_EQ(outcome.kind, QRXTestProgressDelegate::Kind::Failed);
    EXPECT_EQ(outcome.error->code(), 403);
    EXPECT_EQ(outcome.error->localizedDescription(), QStringLiteral("Your Google Account is not linked with a YouTube channel."));
    // The auth delegate hears of a failure although Google accepted the sign-in, because the
    // missing channel counts as a failed authorization here. The settings view differs: there the
    // delegate is told of success.
    EXPECT_EQ(auth->failed.size(), 1);
    // The account is cleared from the profile, so the next share does not start out with one that
    // cannot upload.
    EXPECT_EQ(profile->userEmail(), std::nullopt);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/upload/youtube/v3/videos")).isEmpty());
}

TEST_F(YouTubeShareTest, CancelInTheNoticeCancelsAndShowsItAgainNextTime)
{
    const std::shared_ptr<YouTubeProfile> profile = signedInProfile();
    profile->setShownLegalText(false);
    // One past the first button is the second one, which stands for Cancel in the notice.
    alertAnswer = GoogleAlert::firstButtonReturn + 1;
    share(profile);
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Cancelled);
    // The flag stays false after Cancel, which is what brings the notice back for the second
    // share.
    EXPECT_FALSE(profile->shownLegalText());
    EXPECT_EQ(recordedAlerts(), QStringList{QStringLiteral("YouTube Upload")});

    progress = std::make_shared<QRXTestProgressDelegate>();
    alertAnswer = GoogleAlert::firstButtonReturn;
    share(profile);
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
    EXPECT_TRUE(profile->shownLegalText());
}

TEST_F(YouTubeShareTest, AnUploadThatDoesNotStartIsStoppedAndReportedCancelledOnce)
{
    YouTubePublicShareHandler::setStartTimeoutForTesting(300);
    // The server takes the PUT but does not answer, so the 300 ms start timeout is what ends the
    // share.
    server.route("PUT", QStringLiteral("/upload/video/1"), QRXLoopbackResponse::stall());
    share(signedInProfile());
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Cancelled);
    // The alert may come after the outcome, so it gets up to two seconds of its own.
    EXPECT_TRUE(waitUntil([&] { return recordedAlerts().contains(QStringLiteral("Unable to share to Youtube")); }, 2000));
    // Dropping the connection makes the stopped request end late. The short wait gives such an
    // ending time to arrive, and the count shows that it adds no second outcome.
    server.dropStalled();
    QTest::qWait(100);
    EXPECT_EQ(progress->outcomes().size(), 1);
}

TEST_F(YouTubeShareTest, CancelShareDuringTheUploadCancelsWithoutAnAlert)
{
    server.route("PUT", QStringLiteral("/upload/video/1"), QRXLoopbackResponse::stall());
    const auto handler = share(signedInProfile(), false);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("POST", QStringLiteral("/upload/youtube/v3/videos")).isEmpty(); }));
    // The POST has been seen by now; the extra moment lets the reply arrive and the stalled PUT
    // begin, so the cancel falls within the upload.
    QTest::qWait(50);
    handler->cancelShare();
    ASSERT_TRUE(progress->waitForOutcome());
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Cancelled);
    server.dropStalled();
    QTest::qWait(100);
    EXPECT_EQ(progress->outcomes().size(), 1);
    EXPECT_TRUE(recordedAlerts().isEmpty());
}

TEST_F(YouTubeShareTest, OptionsWindowTitlesDescriptionsAndItsCheckbox)
{
    const std::shared_ptr<YouTubeProfile> profile = signedInProfile();
    profile->setUploadWithoutPrompting(false);
    // An emptied title field falls back to the capture's title, not to the file name the field
    // showed at first, and an empty description is left out of the request.
    const struct { const char *title; const char *description; const char *sentTitle; bool sendsDescription; } cases[] = {
        {"", "", "Capture Title", false},
        {"Entered", "About it", "Entered", true},
    };
    // The host offers a window for sheets; the options window is a free window all the same.
    QWidget hostWindow;
    hostWindow.resize(300, 200);
    hostWindow.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sentTitle);
        server.clearRequests();
        progress = std::make_shared<QRXTestSheetProgressDelegate>(&hostWindow);
        const auto handler = share(profile, false);
        ASSERT_TRUE(waitUntil([&] { return handler->shareWindowController() != nullptr; }));
        expectFreeCentredWindowOnTop(handler->shareWindowController()->window());
        Ui::YouTubeShareWindowController &ui = handler->shareWindowController()->ui();
        // Prefilled from the file name Demo.mov, in the second pass too although the first pass
        // cleared the field.
        EXPECT_EQ(ui.titleField->text(), QStringLiteral("Demo"));
        // The checkbox is the reverse of uploadWithoutPrompting, which was set to false above.
        EXPECT_TRUE(ui.showDialogButton->isChecked());
        EXPECT_TRUE(ui.publicPrivacy->isChecked());
        ui.titleField->setText(QLatin1String(c.title));
        ui.descriptionField->setPlainText(QLatin1String(c.description));
        ui.uploadButton->click();
        ASSERT_TRUE(progress->waitForOutcome());
        const QJsonObject snippet = uploadedVideo().value(QStringLiteral("snippet")).toObject();
        EXPECT_EQ(snippet.value(QStringLiteral("title")).toString(), QLatin1String(c.sentTitle));
        EXPECT_EQ(snippet.contains(QStringLiteral("description")), c.sendsDescription);
    }

    progress = std::make_shared<QRXTestProgressDelegate>();
    const auto handler = share(profile, false);
    ASSERT_TRUE(waitUntil([&] { return handler->shareWindowController() != nullptr; }));
    // Unticking the box is stored even when the window is then cancelled, so later shares skip the
    // window.
    handler->shareWindowController()->ui().showDialogButton->setChecked(false);
    handler->shareWindowController()->ui().cancelButton->click();
    ASSERT_TRUE(progress->waitForOutcome());
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Cancelled);
    EXPECT_TRUE(profile->uploadWithoutPrompting());
}

TEST_F(YouTubeShareTest, SettingsViewSignInOfAnAccountWithoutAChannelSignsItOutAgain)
{
    serveSignIn(QStringLiteral("nochannel@example.com"));
    serveChannel(false);
    auto profile = std::make_shared<YouTubeProfile>();
    YouTubeViewController view(profile, auth);
    // An unset privacy moves no radio button and stays unset.
    EXPECT_TRUE(view.ui().publicPrivacy->isChecked());
    EXPECT_EQ(profile->shareAccess(), std::nullopt);
    EXPECT_EQ(view.ui().signInButton->text(), QStringLiteral("Sign In..."));
    view.ui().signInButton->click();
    ASSERT_EQ(auth->requests, 1);
    auth->callback(QVariantMap{{QStringLiteral("response"), redirectForLastSignIn()}}, std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        return recordedAlerts().contains(QStringLiteral("Your Google Account is not linked with a YouTube channel."));
    }));
    // Authorization itself succeeds and is reported so; the channel check comes afterwards, and
    // its failure signs the account out and resets the button.
    EXPECT_EQ(auth->succeeded.size(), 1);
    EXPECT_EQ(profile->userEmail(), std::nullopt);
    EXPECT_EQ(view.ui().signInButton->text(), QStringLiteral("Sign In..."));
}

} // namespace
} // namespace qrx::test
