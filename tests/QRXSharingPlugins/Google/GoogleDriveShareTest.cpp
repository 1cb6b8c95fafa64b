/*
 * Runs whole Google Drive shares against a loopback HTTP server and checks both ends: what the
 * progress delegate was told, and which requests reached the server. The fixture's setup installs
 * routes for a successful share and writes a capture file; a test then changes a route, the
 * profile or the capture before it starts the handler and waits for an outcome. The per-user
 * "folder already created" flag and the clipboard live outside the fixture object, so tests reset
 * the flag or compare against distinct values. The last two tests call the uploader's static
 * functions directly, with no server involved.
 */
#include "GoogleTestFixture.h"

#include <QRXSharing/Google/GoogleOAuthClient.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveAPIUploader.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveProfile.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveShareHandler.h>
#include <QRXSharingPlugins/GoogleDrive/ui_GoogleDriveShareWindowController.h>

#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <QUrlQuery>

namespace qrx::test {
namespace {

// Serves both as the account ID in the tokens and as the argument of the folder flag's key. The
// two must agree, or clearing or setting the flag would not affect the account that shares.
constexpr char kUserID[] = "drive-user-1";

// A Drive with no "Velmarine" folder yet; uploads land as file-1.
class GoogleDriveShareTest : public GoogleServiceTest
{
protected:
    void SetUp() override
    {
        GoogleServiceTest::SetUp();
        // User defaults outlive the fixture object. A flag left by an earlier test would make the
        // share use the root instead of creating the folder.
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(
            QLatin1String(GoogleDriveAPIUploader::didCreateFolderKeyFormat).arg(QLatin1String(kUserID)));
        // An empty listing means no existing folder is found, so with the flag cleared the share
        // goes on to the POST below and gets "vf-1".
        server.route("GET", QStringLiteral("/drive/v3/files"), QRXLoopbackResponse::json(200, QByteArray(R"({"files":[]})")));
        server.route("POST", QStringLiteral("/drive/v3/files"),
                     QRXLoopbackResponse::json(200, QByteArray(R"({"id":"vf-1","name":"Velmarine"})")));
        // Answers a lookup of any single folder by taking the last path segment as its ID:
        // "/drive/v3/files/f-2" gives the name "Folder f-2", while "root" gives "My Drive".
        server.route("GET", QStringLiteral("/drive/v3/files/*"), [](const QRXLoopbackRequest &request) {
            const QString id = request.path.section(QLatin1Char('/'), -1);
            // A trashed folder still answers with status 200, so the handler has to look at the
            // "trashed" field; the status alone does not tell it that the folder is unusable.
            if (id == QLatin1String("gone"))
                return QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                                {QStringLiteral("name"), QStringLiteral("Old")},
                                                                                {QStringLiteral("trashed"), true}}));
            const QString name = id == QLatin1String("root") ? QStringLiteral("My Drive") : QStringLiteral("Folder ") + id;
            return QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                            {QStringLiteral("name"), name},
                                                                            {QStringLiteral("trashed"), false}}));
        });
        // The upload takes two steps: this POST carries the metadata and returns a session address
        // in Location, and the PUT to that address carries the bytes. The address is built from
        // the server's own URL so that the second step also stays on the loopback server.
        server.route("POST", QStringLiteral("/upload/drive/v3/files"),
                     QRXLoopbackResponse::withStatus(200).header("Location", server.url(QStringLiteral("/upload/session/1")).toEncoded()));
        server.route("PUT", QStringLiteral("/upload/session/1"),
                     QRXLoopbackResponse::json(200, QByteArray(R"({"id":"file-1","webViewLink":"https://drive.example.com/file-1"})")));
        server.route("POST", QStringLiteral("/drive/v3/files/file-1/permissions"), QRXLoopbackResponse::json(200, QByteArray("{}")));
        server.route("POST", QStringLiteral("/urlshortener/v1/url"),
                     QRXLoopbackResponse::json(200, QByteArray(R"({"id":"https://short.example/s1"})")));

        // The content is 262144 bytes of the letter p and no real image. That is enough because
        // the expected type "image/png" follows from the extension, and the size is compared with
        // the body of the PUT.
        file = QRXTestEnvironment::temporaryRoot() + QStringLiteral("/capture.png");
        QFile out(file);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its capture file.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(256 * 1024, 'p'));
        out.close();
        capture = std::make_shared<QRXSharingCaptureInfo>();
        capture->setFileURL(QUrl::fromLocalFile(file));
        // Deliberately different from the file name "capture.png": the uploaded name "Report.png"
        // shows that the title supplies the base and the file supplies the extension.
        capture->setTitle(QStringLiteral("Report"));
    }

    // A signed-in profile that uploads without the options window.
    std::shared_ptr<GoogleDriveProfile> signedInProfile()
    {
        auto profile = std::make_shared<GoogleDriveProfile>();
        profile->setUserEmail(QStringLiteral("a@example.com"));
        profile->setOpenDialogPref(false);
        // The null expiry time leaves "at-1" in use without a refresh. The refresh test replaces
        // it with a time in the past.
        profile->setAuthToken(std::make_shared<GoogleAuthorization>(QStringLiteral("at-1"), QStringLiteral("rt-1"), QDateTime(),
                                                                    QStringLiteral("a@example.com"), QLatin1String(kUserID)));
        return profile;
    }

    // Starts a share and blocks until the progress delegate has an outcome or ten seconds pass. A
    // fatal assertion in here returns from this helper alone; the calling test carries on with its
    // next statement.
    void share(const std::shared_ptr<GoogleDriveProfile> &profile)
    {
        // The local pointer keeps the handler alive for the whole wait.
        auto handler = std::make_shared<GoogleDriveShareHandler>();
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
        ASSERT_TRUE(progress->waitForOutcome(10000));
    }

    QString file;
    QRXCaptureInfoPtr capture;
    // Outcomes collect in the delegate, so a test that shares several times puts a fresh one here
    // for each case before it counts them.
    std::shared_ptr<QRXTestProgressDelegate> progress = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<GoogleFakeAuthDelegate> auth = std::make_shared<GoogleFakeAuthDelegate>();
};

TEST_F(GoogleDriveShareTest, FirstShareCreatesTheOwnFolderOnceAndUploadsIntoIt)
{
    // The working shortener has to come first, because the failing route set by the second case
    // stays in place for the rest of the test.
    const struct { const char *name; bool shortenerWorks; const char *link; } cases[] = {
        {"shortened", true, "https://short.example/s1"},
        {"shortener fails", false, "https://drive.example.com/file-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp cleared the flag for the first case only. That case creates the folder, so without
        // this the second would find the flag set and create nothing.
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(
            QLatin1String(GoogleDriveAPIUploader::didCreateFolderKeyFormat).arg(QLatin1String(kUserID)));
        // Registers the same method and path again and relies on the later route winning. A
        // failing shortener must not fail the share; the file's own webViewLink is used instead.
        if (!c.shortenerWorks)
            server.route("POST", QStringLiteral("/urlshortener/v1/url"), QRXLoopbackResponse::withStatus(500));
        // The counts below are per case, for example exactly one folder creation, so the previous
        // case's requests have to go.
        server.clearRequests();
        progress = std::make_shared<QRXTestProgressDelegate>();
        const std::shared_ptr<GoogleDriveProfile> profile = signedInProfile();
        share(profile);

        const auto outcomes = progress->outcomes();
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_EQ(outcomes.first().kind, QRXTestProgressDelegate::Kind::Succeeded);
        EXPECT_EQ(outcomes.first().message->string(), QStringLiteral("The link to your capture is ready to be pasted."));
        // The two cases expect different links, so text left on the clipboard by the first cannot
        // satisfy the second.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QLatin1String(c.link));
        EXPECT_EQ(capture->uploadURL(), QUrl(QLatin1String(c.link)));
        EXPECT_EQ(capture->profileSpecificInfo(), (QVariantMap{{QStringLiteral("shareURL"), QLatin1String(c.link)}}));
        // The ID of the new folder is written back to the profile, so a later share can start from
        // it.
        EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("vf-1"));
        // The list is static and the second case shares with the same email again, so this also
        // checks that an account is not entered twice.
        EXPECT_EQ(GoogleDriveProfile::accountList(), QStringList{QStringLiteral("Framix.googledrive:a@example.com")});

        const QList<QRXLoopbackRequest> folders = requestsTo("POST", QStringLiteral("/drive/v3/files"));
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(bodyOf(folders.first()).value(QStringLiteral("parents")).toArray(), QJsonArray{QStringLiteral("root")});
        // value(0) yields a default-constructed request when none was recorded, so a missing call
        // shows up as failed comparisons and not as an out-of-range access.
        const QRXLoopbackRequest start = requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).value(0);
        EXPECT_EQ(bodyOf(start).value(QStringLiteral("name")).toString(), QStringLiteral("Report.png"));
        EXPECT_EQ(bodyOf(start).value(QStringLiteral("parents")).toArray(), QJsonArray{QStringLiteral("vf-1")});
        EXPECT_EQ(start.header("X-Upload-Content-Type"), QByteArray("image/png"));
        EXPECT_EQ(start.header("Authorization"), QByteArray("Bearer at-1"));
        EXPECT_EQ(requestsTo("PUT", QStringLiteral("/upload/session/1")).value(0).body.size(), 256 * 1024);
        const QRXLoopbackRequest permission = requestsTo("POST", QStringLiteral("/drive/v3/files/file-1/permissions")).value(0);
        // Anyone who has the link may read the file, but it is not offered in searches.
        EXPECT_EQ(bodyOf(permission), (QJsonObject{{QStringLiteral("type"), QStringLiteral("anyone")},
                                                   {QStringLiteral("role"), QStringLiteral("reader")},
                                                   {QStringLiteral("allowFileDiscovery"), false}}));

        const auto events = progress->events();
        ASSERT_GE(events.size(), 2);
        // The first report is a small non-zero step, made before the transfer has moved anything
        // forward. The size check above guards first().
        EXPECT_FLOAT_EQ(events.first().progress, 0.01f);
        for (const auto &event : events) {
            if (event.kind == QRXTestProgressDelegate::Kind::Progress) {
                // Progress stays at or below 0.8 even for a completed share; completion is
                // signalled by the outcome, not by a value of 1.0.
                EXPECT_LE(event.progress, 0.8f);
            }
        }
    }
}

TEST_F(GoogleDriveShareTest, AFolderDeletedAfterItsOneCreationMakesTheRootTheDefault)
{
    // Together with the empty listing from SetUp this describes a folder that was created once and
    // has since disappeared. The share must respect the deletion: no second creation, and "root"
    // becomes both the stored default and the upload's parent.
    QRXUserDefaults::standardUserDefaults().setObject(
        true, QLatin1String(GoogleDriveAPIUploader::didCreateFolderKeyFormat).arg(QLatin1String(kUserID)));
    const std::shared_ptr<GoogleDriveProfile> profile = signedInProfile();
    share(profile);
    ASSERT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/drive/v3/files")).isEmpty());
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("root"));
    EXPECT_EQ(bodyOf(requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).value(0)).value(QStringLiteral("parents")).toArray(),
              QJsonArray{QStringLiteral("root")});
}

TEST_F(GoogleDriveShareTest, SignInOutcomesEndTheShare)
{
    // A cancelled sign-in ends the share as cancelled and is not reported to the host as a
    // failure; any other code, here 7, gives a failed outcome and one failure report.
    const struct { const char *name; qint64 code; QRXTestProgressDelegate::Kind kind; int failedReports; } cases[] = {
        {"cancelled", GoogleOAuthClient::cancelledErrorCode, QRXTestProgressDelegate::Kind::Cancelled, 0},
        {"failed", 7, QRXTestProgressDelegate::Kind::Failed, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        progress = std::make_shared<QRXTestProgressDelegate>();
        auth = std::make_shared<GoogleFakeAuthDelegate>();
        auto handler = std::make_shared<GoogleDriveShareHandler>();
        // An empty profile has no token, which is what sends the handler to the auth delegate.
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, std::make_shared<GoogleDriveProfile>());
        // Checked without waiting, so the handler must ask for the sign-in before its call
        // returns. The assertion also ensures there is a callback to invoke next.
        ASSERT_EQ(auth->requests, 1);
        auth->callback(std::nullopt, QRXError(QStringLiteral("org.example.signin"), c.code));
        ASSERT_TRUE(progress->waitForOutcome());
        ASSERT_EQ(progress->outcomes().size(), 1);
        EXPECT_EQ(progress->outcomes().first().kind, c.kind);
        EXPECT_EQ(auth->failed.size(), c.failedReports);
        if (c.kind == QRXTestProgressDelegate::Kind::Failed) {
            // The error keeps the sign-in's domain and code, 7 in and 7 out, so the cause can
            // still be traced; the description is replaced by the text about sharing.
            const QRXError error = *progress->outcomes().first().error;
            EXPECT_EQ(error.domain(), QStringLiteral("org.example.signin"));
            EXPECT_EQ(error.code(), 7);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to share to Google Drive"));
        }
    }
}

TEST_F(GoogleDriveShareTest, SignInThroughTheHostContinuesWithTheNewAccount)
{
    // Sets up the sign-in replies for this account and has to precede the callback. The user ID is
    // the one whose folder flag SetUp cleared.
    serveSignIn(QStringLiteral("new@example.com"), QLatin1String(kUserID));
    auto profile = std::make_shared<GoogleDriveProfile>();
    profile->setOpenDialogPref(false);
    auto handler = std::make_shared<GoogleDriveShareHandler>();
    handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
    ASSERT_EQ(auth->requests, 1);
    // Plays the host's part: the redirect is handed over under the "response" key, and the handler
    // finishes the sign-in and goes on with the same share.
    auth->callback(QVariantMap{{QStringLiteral("response"), redirectForLastSignIn()}}, std::nullopt);
    ASSERT_TRUE(progress->waitForOutcome(10000));
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
    // The profile passed in started without an email; the handler fills in that same object, and
    // the host receives the email as well.
    EXPECT_EQ(profile->userEmail(), QStringLiteral("new@example.com"));
    ASSERT_EQ(auth->succeeded.size(), 1);
    EXPECT_EQ(auth->succeeded.first().value(QStringLiteral("userEmail")), QVariant(QStringLiteral("new@example.com")));
}

TEST_F(GoogleDriveShareTest, AnExpiredAccessTokenIsRefreshedBeforeTheCalls)
{
    server.route("POST", QStringLiteral("/token"),
                 QRXLoopbackResponse::json(200, QByteArray(R"({"access_token":"at-2","expires_in":3600})")));
    auto profile = signedInProfile();
    // Keeps the token text but puts its expiry five seconds in the past, so the refresh has to be
    // triggered by time and not by a rejected call.
    profile->authToken()->setAccessToken(QStringLiteral("at-1"), QDateTime::currentDateTimeUtc().addSecs(-5));
    share(profile);
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);

    // One refresh with the stored refresh token, and every call after it with the new token.
    const QList<QRXLoopbackRequest> refreshes = requestsTo("POST", QStringLiteral("/token"));
    // Fatal because first() is used next. The exact count follows as a non-fatal check, so a
    // surplus refresh still lets the remaining checks run.
    ASSERT_GE(refreshes.size(), 1);
    const QUrlQuery form(QString::fromUtf8(refreshes.first().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("refresh_token")), QStringLiteral("rt-1"));
    EXPECT_EQ(refreshes.size(), 1);
    int signedCalls = 0;
    for (const QRXLoopbackRequest &request : server.requests()) {
        // Limits the check to Drive calls; the token request itself has to go out before "at-2"
        // exists.
        if (request.path.startsWith(QLatin1String("/drive/")) || request.path.startsWith(QLatin1String("/upload/"))) {
            EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer at-2")) << request.path.toStdString();
            ++signedCalls;
        }
    }
    // Without this, the loop would also pass if no Drive call had been made.
    EXPECT_GT(signedCalls, 0);
    EXPECT_EQ(profile->authToken()->accessToken(), QStringLiteral("at-2"));
    // The reply's expires_in of 3600 must have moved the expiry forward, otherwise the next share
    // would refresh again.
    EXPECT_FALSE(profile->authToken()->needsRefresh());
}

TEST_F(GoogleDriveShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    serveSignIn(QStringLiteral("new@example.com"), QLatin1String(kUserID));
    // Declared outside the inner block so that it outlives the objects it watches.
    qrx::test::QRXShareLifetime lifetime;
    {
        auto profile = std::make_shared<GoogleDriveProfile>();
        profile->setOpenDialogPref(false);
        // A capture and a delegate of the test's own are needed, since the fixture's members would
        // still hold references when the block ends.
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(capture->fileURL());
        shot->setTitle(QStringLiteral("Report"));
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        auto host = std::make_shared<GoogleFakeAuthDelegate>();
        lifetime.watch(profile, shot, delegate);
        auto handler = std::make_shared<GoogleDriveShareHandler>();
        handler->shareCaptureWithAuthDelegate(shot, delegate, host, profile);
        ASSERT_EQ(host->requests, 1);
        // The host calls back once and lets go of the callback and of the sign-in it ran.
        std::exchange(host->callback, nullptr)(QVariantMap{{QStringLiteral("response"), redirectForLastSignIn()}}, std::nullopt);
        ASSERT_TRUE(delegate->waitForOutcome(10000));
        EXPECT_EQ(delegate->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
        host->session.reset();
    }
    // All of the test's own references ended with the block, so an object still alive here is
    // being held by something the share left behind, such as a reference cycle or a stored
    // callback.
    EXPECT_TRUE(lifetime.allGone());
}

TEST_F(GoogleDriveShareTest, WithoutAnAuthDelegateOnlyASignedInProfileShares)
{
    const struct { const char *name; bool signedIn; QRXTestProgressDelegate::Kind kind; } cases[] = {
        {"signed in", true, QRXTestProgressDelegate::Kind::Succeeded},
        {"signed out", false, QRXTestProgressDelegate::Kind::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        progress = std::make_shared<QRXTestProgressDelegate>();
        auto profile = c.signedIn ? signedInProfile() : std::make_shared<GoogleDriveProfile>();
        auto handler = std::make_shared<GoogleDriveShareHandler>();
        // This entry point takes no auth delegate, so a signed-out profile has nobody to ask and
        // must end in a failed outcome instead of waiting for a sign-in.
        handler->shareCapture(capture, progress, profile);
        ASSERT_TRUE(progress->waitForOutcome(10000));
        ASSERT_EQ(progress->outcomes().size(), 1);
        EXPECT_EQ(progress->outcomes().first().kind, c.kind);
        if (!c.signedIn) {
            EXPECT_EQ(progress->outcomes().first().error->localizedDescription(), QStringLiteral("Unable to share to Google Drive"));
        }
    }
}

TEST_F(GoogleDriveShareTest, RepeatedServerErrorsAreRetriedABoundedNumberOfTimes)
{
    // Fails the folder listing, an early step of the share, so the requests counted below belong
    // to that one call.
    server.route("GET", QStringLiteral("/drive/v3/files"), QRXLoopbackResponse::withStatus(500));
    share(signedInProfile());
    ASSERT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Failed);
    EXPECT_EQ(progress->outcomes().first().error->code(), 500);
    // One initial attempt plus maxRetries repeats. All of them, with any pauses between, must fit
    // into the ten seconds that share() waits.
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/drive/v3/files")).size(), GoogleDriveShareHandler::maxRetries + 1);
}

TEST_F(GoogleDriveShareTest, UnreadableCaptureFails)
{
    const QString pipe = file + QStringLiteral(".pipe");   // a named pipe would block a plain open
    // Mode 0600 lets the owner read the pipe, so a failure cannot come from permissions. The call
    // fails if the path already exists.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &path : {file + QStringLiteral(".missing"), pipe}) {
        SCOPED_TRACE(path.toStdString());
        progress = std::make_shared<QRXTestProgressDelegate>();
        capture->setFileURL(QUrl::fromLocalFile(path));
        share(signedInProfile());
        // A timeout in share() does not stop this test, so the list is checked before first() is
        // used.
        ASSERT_FALSE(progress->outcomes().isEmpty());
        ASSERT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Failed);
    }
    // Covers both paths at once: an unreadable file has to be noticed before an upload session is
    // requested.
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).isEmpty());
}

// Runs `step` on the modal options window as soon as it is up (and its root-folder reply is in).
void whenOptionsWindowIsUp(std::function<void(QDialog *, Ui::GoogleDriveShareWindowController &)> step)
{
    // Must be set up before share(), which does not return while the window is open. The timer
    // keeps firing inside the dialog's nested event loop, and that is how the step gets to run.
    auto *poll = new QTimer;
    poll->setInterval(20);
    // The timer and the step are captured by value because this function returns before the first
    // tick. Variables that the step itself captures by reference must live until the share ends.
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("GoogleDriveShareWindowController"))
            return;
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("folderNameField"));
        if (!field || field->text().isEmpty())
            return;
        // Stopped before the step runs, so that events processed during the step cannot start it a
        // second time. Deletion is deferred because this code runs inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        // Filled by hand through object names. Only the five pointers assigned below are valid, so
        // a step must not use other members; a renamed widget would give null.
        Ui::GoogleDriveShareWindowController ui;
        ui.uploadButtonRight = dialog->findChild<QPushButton *>(QStringLiteral("uploadButtonRight"));
        ui.cancelButtonRight = dialog->findChild<QPushButton *>(QStringLiteral("cancelButtonRight"));
        ui.askForFilenameCheckbox = dialog->findChild<QCheckBox *>(QStringLiteral("askForFilenameCheckbox"));
        ui.titleField = dialog->findChild<QLineEdit *>(QStringLiteral("titleField"));
        ui.folderNameField = field;
        step(dialog, ui);
    });
    poll->start();
}

TEST_F(GoogleDriveShareTest, ATrashedDefaultFolderAlertsAndTheWindowSwitchesToTheRoot)
{
    const std::shared_ptr<GoogleDriveProfile> profile = signedInProfile();
    // The profile asks for no window, yet a trashed default folder opens it anyway so that the
    // user can see the new destination.
    profile->setDefaultFolderID(QStringLiteral("gone"));
    // Starts as true so that the later check fails if the step never runs.
    bool uploadEnabledForSpaces = true;
    whenOptionsWindowIsUp([&](QDialog *, Ui::GoogleDriveShareWindowController &ui) {
        EXPECT_EQ(ui.folderNameField->text(), QStringLiteral("My Drive"));
        EXPECT_FALSE(ui.askForFilenameCheckbox->isChecked());
        // A title of spaces counts as empty. The button is read straight after, so its state has
        // to follow the text immediately.
        ui.titleField->setText(QStringLiteral("   "));
        uploadEnabledForSpaces = ui.uploadButtonRight->isEnabled();
        // A usable title has to come back before the click, since click() does nothing on a
        // disabled button.
        ui.titleField->setText(QStringLiteral("Renamed"));
        ui.askForFilenameCheckbox->setChecked(true);
        ui.uploadButtonRight->click();
    });
    share(profile);
    ASSERT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
    EXPECT_FALSE(uploadEnabledForSpaces);
    // Waits because the alert may be recorded after the share's outcome.
    EXPECT_TRUE(waitUntil([&] { return recordedAlerts().contains(QStringLiteral("Default Folder Changed")); }, 2000));
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("root"));
    // The preference began as false; ticking the checkbox and confirming with upload stores it as
    // true.
    EXPECT_TRUE(profile->openDialogPref());
    const QJsonObject metadata = bodyOf(requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).value(0));
    EXPECT_EQ(metadata.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed.png"));
    EXPECT_EQ(metadata.value(QStringLiteral("parents")).toArray(), QJsonArray{QStringLiteral("root")});
}

TEST_F(GoogleDriveShareTest, CancelInTheWindowCancelsAndKeepsTheDialogPreference)
{
    const std::shared_ptr<GoogleDriveProfile> profile = signedInProfile();
    profile->setDefaultFolderID(QStringLiteral("f-2"));
    // The folder "f-2" is valid here, so it is this preference that brings up the window.
    profile->setOpenDialogPref(true);
    whenOptionsWindowIsUp([](QDialog *, Ui::GoogleDriveShareWindowController &ui) {
        // Changes the checkbox first, so the test can tell that cancelling discards the choice and
        // leaves the stored value true.
        ui.askForFilenameCheckbox->setChecked(false);
        ui.cancelButtonRight->click();
    });
    share(profile);
    EXPECT_EQ(progress->outcomes().first().kind, QRXTestProgressDelegate::Kind::Cancelled);
    EXPECT_TRUE(profile->openDialogPref());
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/upload/drive/v3/files")).isEmpty());
}

TEST(GoogleDriveUploader, MIMETypeComesFromTheExtensionOrTheDefault)
{
    // The last two names cover the two ways to reach the default: an extension with no known type,
    // and no extension at all.
    const struct { const char *name; const char *type; } cases[] = {
        {"Report.png", "image/png"}, {"Clip.mp4", "video/mp4"}, {"Data.zzqx", "binary/octet-stream"}, {"NoExtension", "binary/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GoogleDriveAPIUploader::MIMETypeFileName(QLatin1String(c.name), QStringLiteral("binary/octet-stream")),
                  QLatin1String(c.type)) << c.name;
}

// The listing follows the service's page tokens to the end, and a service that names a page it
// has already given ends the listing with an error instead of keeping it going for ever.
TEST(GoogleDriveUploader, AListingFollowsEveryPageAndStopsAtARepeatedOne)
{
    const struct {
        const char *name;
        QMap<QString, QString> nextAfter;   // page token asked for -> the token the reply names
        // Counts the pages delivered before the end. In the cycle, the replies name a, b and then
        // a again: the third page is still delivered, and the error replaces a fourth request.
        // Likewise, "p" naming itself gives two pages.
        int pages;
        bool fails;
    } cases[] = {
        {"one page", {{QString(), QString()}}, 1, false},
        {"three pages", {{QString(), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("c"), QString()}}, 3, false},
        {"the same page again", {{QString(), QStringLiteral("p")}, {QStringLiteral("p"), QStringLiteral("p")}}, 2, true},
        {"a cycle of pages", {{QString(), QStringLiteral("a")}, {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("a")}}, 3, true},
    };
    for (const auto &c : cases) {
        int requests = 0;
        int pages = 0;
        int finishedCount = 0;
        std::optional<QRXError> error;
        // The fake transport replies inside the call, so the whole listing is over when listFiles
        // returns; no event loop is needed and capturing locals by reference is sound.
        GoogleDriveAPIUploader::listFiles(
            QStringLiteral("trashed = false"),
            [&](GoogleRESTClient::Request request, GoogleDriveAPIUploader::Reply reply) {
                if (++requests > 10)
                    return;   // a listing that never ends: the case fails below
                // The first request has no page token and reads as an empty string, which is the
                // key of the first entry in each table.
                const QString token = QUrlQuery(request.url).queryItemValue(QStringLiteral("pageToken"));
                QJsonObject object{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("id"), token}}}}};
                // The last page leaves the field out entirely, and that absence is what ends a
                // listing normally.
                if (!c.nextAfter.value(token).isEmpty())
                    object.insert(QStringLiteral("nextPageToken"), c.nextAfter.value(token));
                reply(GoogleRESTReply{object, {}});
            },
            [&](const QJsonArray &) { ++pages; }, [&](std::optional<QRXError> e) {
                ++finishedCount;
                error = e;
            });
        EXPECT_EQ(pages, c.pages) << c.name;
        // The completion must run exactly once on success and on error alike; the optional error
        // is what separates the two.
        EXPECT_EQ(finishedCount, 1) << c.name;
        EXPECT_EQ(error.has_value(), c.fails) << c.name;
    }
}

} // namespace
} // namespace qrx::test
