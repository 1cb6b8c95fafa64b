/*
 * Runs whole shares from capture to clipboard, with a fake account, a fake Clipharbor service and
 * recording delegates. The fixture sets up a share that succeeds; a test then spoils or changes
 * one thing and calls share(), which waits for the single final event and returns it. Tests judge
 * the outcome together with its side effects: clipboard, capture, profile and the requests sent.
 * Changes have to be made before share(), since the handler reads account, settings and answers
 * while it runs.
 */
#include "ClipharborFakeService.h"
#include "ClipharborTestSupport.h"

#include <QRXSharingPlugins/Clipharbor/ClipharborProfile.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborShareHandler.h>

#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tests/support/QRXFakeCloudAccount.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// The .invalid domain is reserved and does not resolve, so the link cannot lead to a real host.
const QString kLink = QStringLiteral("https://clipharbor.invalid/s/abc");

// Holds everything a successful share needs. Tests replace a single answer or account value, so a
// failure points to that one step.
struct ShareFixture : ::testing::Test
{
    ShareFixture()
    {
        services->setAccount(account);
        account->setStatus(QRXAccountStatusSignedIn);
        account->setScope(allClipharborScopes());
        account->setIdentity(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        account->setAccessToken(QStringLiteral("tok"));
        QRXUserDefaults::standardUserDefaults().setObject(service.endpoint(), QStringLiteral("ClipharborAPI"));
        service.on(QStringLiteral("Clipharbor.User.GetInfo"),
                   ClipharborFakeService::ok("<userInfo><userName>ann</userName><userId>7</userId></userInfo>"));
        // The lookup finds the folder "g1" at once, so no answer for creating a folder is
        // registered.
        service.on(QStringLiteral("Clipharbor.MediaGroup.FindByUserAndTitle"), ClipharborFakeService::ok("<mediaGroupId>g1</mediaGroupId>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.Create"), ClipharborFakeService::ok("<mediaSetId>s1</mediaSetId>"));
        // The wording matters: the proxy judges this call by its status text and treats other text
        // as a failure.
        service.on(QStringLiteral("Clipharbor.MediaGroup.AddMediaSet"), ClipharborFakeService::ok("<status>media set successfully added</status>"));
        service.on(QStringLiteral("Clipharbor.Upload.BeginUpload"), ClipharborFakeService::ok("<mediaId>m1</mediaId>"));
        service.on(QStringLiteral("Clipharbor.Upload.AppendData"), ClipharborFakeService::ok("<status>ok</status>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia"), ClipharborFakeService::ok("<update>success</update>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.GetUrl"), ClipharborFakeService::ok("<url>" + kLink.toUtf8() + "</url>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.GetInfo"), ClipharborFakeService::ok("<mediaSetInfo><defaultMedia>m1</defaultMedia></mediaSetInfo>"));
        service.on(QStringLiteral("Clipharbor.Media.GetEmbedCode"), ClipharborFakeService::ok("<embedCode>&lt;iframe src=x&gt;</embedCode>"));
        // Three separate calls carry the comment settings, and each needs its own answer.
        for (const char *flag : {"SetIsCommentEnabled", "SetIsCommentVisible", "SetIsCommentEmailNotificationEnabled"})
            service.on(QStringLiteral("Clipharbor.MediaSet.") + QLatin1String(flag), ClipharborFakeService::ok("<status>x</status>"));

        // The unequal sides make swapped dimensions visible: the upload must report a width of 64
        // and a height of 48.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        capturePath = dir.filePath(QStringLiteral("capture.png"));
        image.save(capturePath);
        // A real file is needed, because its size is compared with the upload limit and its
        // content is uploaded.
        capture->setFileURL(QUrl::fromLocalFile(capturePath));
        capture->setTitle(QStringLiteral("Shot 1"));
    }
    ~ShareFixture() override
    {
        QRXFakeCloudServices::uninstall();
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ClipharborAPI"));
        // Some tests store a tiny limit under this key. Left behind, it would make later shares
        // fail as too large.
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("UserPrefClipharborUploadOverride"));
    }

    // Starts the share, waits up to 15 seconds for it to end and returns its outcome. It also
    // checks that there is exactly one outcome, so each test that uses it covers that rule too.
    QRXTestProgressDelegate::Event share()
    {
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
        EXPECT_TRUE(progress->waitForOutcome(15000));
        waitUntil([] { return false; }, 100);   // nothing may follow the outcome
        const auto outcomes = progress->outcomes();
        EXPECT_EQ(outcomes.size(), 1);
        // After a timeout the list is empty; a default event is returned then, so that first() is
        // not called on nothing and the test can fail in the normal way.
        return outcomes.isEmpty() ? QRXTestProgressDelegate::Event{} : outcomes.first();
    }

    // Removes the capture file together with the fixture. Files written elsewhere need their own
    // cleanup.
    QTemporaryDir dir;
    QString capturePath;
    std::shared_ptr<QRXFakeCloudServices> services = QRXFakeCloudServices::install();
    std::shared_ptr<QRXFakeCloudAccount> account = std::make_shared<QRXFakeCloudAccount>();
    ClipharborFakeService service;
    std::shared_ptr<RecordingAuthDelegate> auth = std::make_shared<RecordingAuthDelegate>();
    std::shared_ptr<QRXTestProgressDelegate> progress = std::make_shared<QRXTestProgressDelegate>();
    // The handler lives until the fixture ends, so a late event after the outcome would still
    // reach the progress delegate and be counted.
    std::shared_ptr<ClipharborShareHandler> handler = std::make_shared<ClipharborShareHandler>();
    std::shared_ptr<ClipharborProfile> profile = ClipharborProfile::defaultProfile();
    QRXCaptureInfoPtr capture = std::make_shared<QRXSharingCaptureInfo>();
};

TEST_F(ShareFixture, LinkReachesTheClipboardAndTheCapture)
{
    const auto outcome = share();
    // On failure the message prints the error's description, guarded because an outcome can come
    // without an error.
    ASSERT_EQ(outcome.kind, Kind::Succeeded) << (outcome.error ? outcome.error->localizedDescription().toStdString() : "");
    EXPECT_EQ(outcome.message->string(), QStringLiteral("The link to your capture is ready to be pasted"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLink);
    EXPECT_EQ(capture->uploadURL(), QUrl(kLink));
    // The profile starts without a token; the share takes it from the account and stores it here,
    // and the requests carry the same value.
    EXPECT_EQ(profile->authCode(), QStringLiteral("tok"));
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.GetUrl")).first().authorization, "Bearer tok");

    const auto begin = service.calls(QStringLiteral("Clipharbor.Upload.BeginUpload")).first();
    EXPECT_EQ(begin.parameters.value(QStringLiteral("width")), "64");
    EXPECT_EQ(begin.parameters.value(QStringLiteral("height")), "48");
    // The title sent is that of the capture plus the extension of its file: "Shot 1" and
    // "capture.png" give "Shot 1.png".
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Create")).first().parameters.value(QStringLiteral("title")), "Shot 1.png");
    // The value follows from the default profile, which allows commenting.
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.SetIsCommentEnabled")).first().parameters.value(QStringLiteral("isCommentEnabled")), "true");

    // Starting at -1 lets a first report of 0 pass. Equal values in a row are accepted, and the
    // last one must be 1.
    float last = -1;
    for (const auto &event : progress->events()) {
        if (event.kind != Kind::Progress)
            continue;
        EXPECT_GE(event.progress, last) << "reports pass through unchanged, rising";
        last = event.progress;
    }
    EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST_F(ShareFixture, EmbedCodeReachesTheClipboardWithoutUploadURL)
{
    profile->setPasteType(ClipharborProfile::PasteEmbedCode);
    const auto outcome = share();
    ASSERT_EQ(outcome.kind, Kind::Succeeded);
    EXPECT_EQ(outcome.message->string(), QStringLiteral("The embed code for your capture is ready to be pasted"));
    // The service sends the markup escaped as "&lt;iframe src=x&gt;"; the clipboard must hold the
    // plain form.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<iframe src=x>"));
    // An embed code is not an address, so the capture's upload URL stays unset, unlike in the link
    // test.
    EXPECT_TRUE(capture->uploadURL().isEmpty());
}

TEST_F(ShareFixture, InvalidTitleUploadsACopyUnderADateName)
{
    // The title "a & b" is not accepted as a file name, so the upload gets a name made from date
    // and time, such as 2024-05-01_13-45-09.png.
    capture->setTitle(QStringLiteral("a & b"));
    const auto outcome = share();
    ASSERT_EQ(outcome.kind, Kind::Succeeded);
    const QString uploaded = QString::fromUtf8(service.calls(QStringLiteral("Clipharbor.Upload.BeginUpload")).first().parameters.value(QStringLiteral("fileName")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.png$")).match(uploaded).hasMatch())
        << uploaded.toStdString();
    EXPECT_TRUE(QFile::exists(capturePath)) << "the capture stays where the host keeps it";
    EXPECT_EQ(capture->fileURL(), QUrl::fromLocalFile(capturePath));
    // The renamed copy lies in the system's temporary directory, outside the fixture's own, and
    // would stay there after the test.
    QFile::remove(QDir(QDir::tempPath()).filePath(uploaded));
}

TEST(ClipharborShareSizeLimit, StrictlyBelowTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    // Closing writes out the buffered bytes. Without it the size read from the path could still be
    // 0 instead of 100.
    file.close();
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    // The file has 100 bytes. A limit of 100 rejects it, as 100 is not below 100, and 101 accepts
    // it. A limit of 0 rejects as well, so 0 does not mean unlimited.
    const std::pair<qint64, bool> cases[] = {{100, false}, {101, true}, {0, false}};
    for (const auto &[limit, valid] : cases) {
        defaults.setObject(limit, QStringLiteral("UserPrefClipharborUploadOverride"));
        EXPECT_EQ(ClipharborShareHandler::isVideoLengthValidForURL(QUrl::fromLocalFile(path)), valid) << limit;
    }
    defaults.removeObjectForKey(QStringLiteral("UserPrefClipharborUploadOverride"));
    // With the stored value gone the built-in limit applies, which is well above 100 bytes. A file
    // that does not exist is rejected even then.
    EXPECT_TRUE(ClipharborShareHandler::isVideoLengthValidForURL(QUrl::fromLocalFile(path)));
    EXPECT_FALSE(ClipharborShareHandler::isVideoLengthValidForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none")))));
}

// One failing share: a change to the prepared fixture and the outcome expected from it. A null
// domain means that the outcome carries no error, and the code is then not looked at. A null
// description leaves the text unchecked.
struct ShareFailureCase
{
    const char *name;
    std::function<void(ShareFixture &)> arrange;
    Kind kind;
    const char *domain;
    qint64 code;
    const char *description;
};

// Joins the share fixture with googletest's parameter access, so the rows reuse the full setup
// without ShareFixture itself having to be parameterised.
class ShareFailures : public ShareFixture, public ::testing::WithParamInterface<ShareFailureCase>
{
};

TEST_P(ShareFailures, Outcome)
{
    // Runs after the fixture's constructor, so a row overrides the working defaults just before
    // the share starts.
    GetParam().arrange(*this);
    const auto outcome = share();
    ASSERT_EQ(outcome.kind, GetParam().kind);
    if (!GetParam().domain) {
        EXPECT_FALSE(outcome.error);
        return;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), QLatin1String(GetParam().domain));
    EXPECT_EQ(outcome.error->code(), GetParam().code);
    if (GetParam().description) {
        EXPECT_EQ(outcome.error->localizedDescription(), QString::fromUtf8(GetParam().description));
    }
}

// The rows follow the order in which a share can fail. An error during the upload keeps its own
// code, 28, while one in getting the link is reported under the plugin's code 42 instead of the
// service's 53. Without a token the share fails with no error at all. The last argument turns the
// row's name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Shares, ShareFailures,
    ::testing::Values(
        ShareFailureCase{"Offline", [](ShareFixture &f) { f.services->setAccount(nullptr); }, Kind::Failed,
                         "NSCocoaErrorDomain", 0, "Unable to share to Clipharbor"},
        ShareFailureCase{"TooLarge",
                         [](ShareFixture &f) {
                             // The limit is set to exactly the size of the capture, the smallest
                             // file that still counts as too large.
                             QRXUserDefaults::standardUserDefaults().setObject(QFileInfo(f.capturePath).size(),
                                                                               QStringLiteral("UserPrefClipharborUploadOverride"));
                         },
                         Kind::Failed, "com.velmarine.shareplugin.Clipharbor", -1, "Unable to share to Clipharbor"},
        ShareFailureCase{"NoToken", [](ShareFixture &f) { f.account->setAccessToken(std::nullopt); }, Kind::Failed, nullptr, 0,
                         nullptr},
        ShareFailureCase{"UploadFailed",
                         [](ShareFixture &f) { f.service.on(QStringLiteral("Clipharbor.User.GetInfo"), ClipharborFakeService::fail(28)); },
                         Kind::Failed, "com.velmarine.ClipharborFramework", 28, "Account Expired."},
        ShareFailureCase{"LinkNotObtained",
                         [](ShareFixture &f) { f.service.on(QStringLiteral("Clipharbor.MediaSet.GetUrl"), ClipharborFakeService::fail(53)); },
                         Kind::Failed, "com.velmarine.ClipharborPlugin", 42, nullptr},
        ShareFailureCase{"HostSignInCancelled",
                         [](ShareFixture &f) {
                             // The host's code -3 is taken as the user's own cancellation, so the
                             // share ends as cancelled and passes on no error.
                             f.account->setStatus(1);
                             f.auth->answerWith(QRXError(QStringLiteral("host"), -3));
                         },
                         Kind::Cancelled, nullptr, 0, nullptr},
        ShareFailureCase{"HostSignInFailed",
                         [](ShareFixture &f) {
                             // Any code other than the one for cancelling, here 7, makes the share
                             // fail, with the host's domain and code unchanged.
                             f.account->setStatus(1);
                             f.auth->answerWith(QRXError(QStringLiteral("host"), 7));
                         },
                         Kind::Failed, "host", 7, nullptr},
        ShareFailureCase{"MissingScopeDeclined",
                         [](ShareFixture &f) {
                             // An empty scope string brings up the alert about missing
                             // permissions, so its answer must be arranged before the share.
                             // Declining ends the share as cancelled, not failed.
                             f.account->setScope(QString());
                             clickOnNextAlert(QStringLiteral("Cancel"));
                         },
                         Kind::Cancelled, nullptr, 0, nullptr}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(ShareFixture, LinkFailureCarriesTheServiceErrorDictionary)
{
    service.on(QStringLiteral("Clipharbor.MediaSet.GetUrl"), ClipharborFakeService::fail(53, "down"));
    const auto outcome = share();
    ASSERT_TRUE(outcome.error);
    // The service's code 53 and message stay available in the user info, although the error itself
    // has the plugin's own code.
    EXPECT_EQ(outcome.error->userInfo(), (QVariantMap{{QStringLiteral("code"), 53}, {QStringLiteral("msg"), QStringLiteral("down")}}));
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Delete")).size(), 0) << "the upload stays";
}

TEST_F(ShareFixture, HostSignInFailureIsAlsoToldToTheHost)
{
    account->setStatus(1);
    auth->answerWith(QRXError(QStringLiteral("host"), 7));
    // The returned outcome is covered by the failure rows; here only the count kept by the auth
    // delegate is of interest.
    share();
    EXPECT_EQ(auth->failed(), 1);
}

TEST_F(ShareFixture, CancelBeforeTheUploadStartsEndsTheShareAndNothingIsSent)
{
    // The user cancels while the host signs in; the sign-in then succeeds.
    account->setStatus(1);
    auth->answerWith(std::nullopt);
    // Runs when the handler asks the host to sign in. Signing the account in before cancelling
    // makes sure that the cancellation, not a missing login, ends the share.
    auth->onRequired = [this] {
        account->setStatus(QRXAccountStatusSignedIn);
        handler->cancelShare();
    };
    const auto outcome = share();
    EXPECT_EQ(outcome.kind, Kind::Cancelled);
    // Waits longer than share() does, so that an upload started by the late successful sign-in
    // would show up as a request or a second outcome.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(progress->outcomes().size(), 1);
    EXPECT_TRUE(service.calls().isEmpty());
}

TEST_F(ShareFixture, ShareWithoutAuthDelegateEntryDoesNothing)
{
    // This overload takes no auth delegate. It must neither report an event, not even a failure,
    // nor contact the service, so a caller waiting for an outcome would not get one.
    handler->shareCapture(capture, progress, profile);
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(progress->events().isEmpty());
    EXPECT_TRUE(service.calls().isEmpty());
}

} // namespace
