#include <host/QRXShareAuthenticationHost.h>
#include <host/QRXShareUrlRelay.h>

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/QRXSharingProfileManager.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::host;

namespace {

// A destination whose sign-in opens "the browser" (nothing here) and finishes with the redirect,
// or, when told to, reports through its completion like a client library does.
class SignInProfile : public test::QRXTestProfile, public QRXSharingProfileAuthFlowProtocol
{
    QRX_OBJECT(SignInProfile)

public:
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override
    {
        ++flowsStarted;
        pendingCompletion = std::move(completion);
        return nullptr;
    }
    int flowsStarted = 0;
    QRXAuthCompletion pendingCompletion;
};
QRX_DEFINE_CLASS(SignInProfile)

struct CallbackRecord
{
    int calls = 0;
    std::optional<QVariantMap> userInfo;
    std::optional<QRXError> error;
};

class AuthenticationHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        relayName = QStringLiteral("qrxshare-test-relay-") + QUuid::createUuid().toString(QUuid::Id128);
        qputenv("QRX_URL_RELAY_NAME", relayName.toUtf8());
        hadRuntimeFolder = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        previousRuntimeFolder = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
        profiles.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
        relay = std::make_unique<QRXShareUrlRelay>([this](const QUrl &url) { return authHost->handleRedirect(url); });
        QString failure;
        ASSERT_TRUE(relay->listen(&failure)) << qPrintable(failure);
        profile = std::make_shared<SignInProfile>();
        profile->name = QStringLiteral("account");
    }
    void TearDown() override
    {
        qunsetenv("QRX_URL_RELAY_NAME");
        if (hadRuntimeFolder)
            qputenv("XDG_RUNTIME_DIR", previousRuntimeFolder);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    QRXSharingAuthenticationFlowSessionDelegateProtocol::Callback recorder()
    {
        return [this](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            ++record.calls;
            record.userInfo = std::move(userInfo);
            record.error = std::move(error);
        };
    }

    // Runs `qrxshare open-url URL` without blocking the event loop the relay answers on.
    int openUrl(const QString &url)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QRX_URL_RELAY_NAME"), relayName);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"), {QStringLiteral("open-url"), url});
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir folder;
    QTemporaryDir runtimeFolder;   // made 0700, as a runtime folder is
    bool hadRuntimeFolder = false;
    QByteArray previousRuntimeFolder;
    QString relayName;
    QRXSharingProfileManager profiles;
    std::shared_ptr<QRXShareAuthenticationHost> authHost = std::make_shared<QRXShareAuthenticationHost>(profiles);
    std::unique_ptr<QRXShareUrlRelay> relay;
    std::shared_ptr<SignInProfile> profile;
    CallbackRecord record;
};

TEST_F(AuthenticationHostTest, ARedirectPassedToOpenUrlReachesTheWaitingSignInOnce)
{
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_EQ(profile->flowsStarted, 1);
    EXPECT_TRUE(authHost->isWaitingForSignIn());
    EXPECT_EQ(record.calls, 0);

    const QString redirect = QStringLiteral("com.velmarine.framix2022://box/authorize?code=abc&state=xyz");
    EXPECT_EQ(openUrl(redirect), 0);
    ASSERT_EQ(record.calls, 1);
    ASSERT_TRUE(record.userInfo);
    EXPECT_EQ(record.userInfo->value(QStringLiteral("response")).toUrl(), QUrl(redirect));
    EXPECT_FALSE(record.error);

    // Nothing waits any more: the next redirect is refused and the output hears nothing new.
    EXPECT_EQ(openUrl(redirect), 1);
    // Nor does a URL of another scheme ever reach the host.
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_EQ(openUrl(QStringLiteral("https://example.com/box/authorize?code=abc")), 1);
    EXPECT_EQ(record.calls, 1);
    authHost->cancelSignIn();
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.error->code(), QRXShareAuthenticationHost::CancelledErrorCode);
}

// A share listens for redirects only once a sign-in starts, and then in time for its redirect.
TEST_F(AuthenticationHostTest, ARelayThatWaitsForASignInListensWhenOneStarts)
{
    relay.reset();
    QString failure;
    const QString socket = QRXShareUrlRelay::socketPath(&failure);
    ASSERT_FALSE(socket.isEmpty()) << qPrintable(failure);
    ASSERT_FALSE(QFileInfo::exists(socket));

    QRXShareUrlRelay waiting([this](const QUrl &url) { return authHost->handleRedirect(url); });
    QStringList failures;
    waiting.listenWhenSignInStarts(*authHost, [&failures](const QString &why) { failures.append(why); });
    EXPECT_FALSE(QFileInfo::exists(socket));

    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_TRUE(QFileInfo::exists(socket));
    EXPECT_EQ(openUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?code=abc&state=xyz")), 0);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));

    // Where another host already listens, the sign-in hears why its redirect cannot arrive.
    QRXShareUrlRelay second([](const QUrl &) { return false; });
    second.listenWhenSignInStarts(*authHost, [&failures](const QString &why) { failures.append(why); });
    authHost->authenticationRequiredForProfile(profile, recorder());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QLatin1String("another qrxshare"))) << qPrintable(failures.first());
    authHost->cancelSignIn();
}

TEST_F(AuthenticationHostTest, AFlowThatReportsItselfAnswersOnceAndLaterRedirectsAreIgnored)
{
    authHost->authenticationRequiredForProfile(profile, recorder());
    ASSERT_TRUE(profile->pendingCompletion);
    const QRXError failure = QRXError::withDescription(QStringLiteral("Flow"), 7, QStringLiteral("denied"));
    profile->pendingCompletion(std::nullopt, failure);
    profile->pendingCompletion(std::nullopt, std::nullopt);   // a second report changes nothing
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.error, failure);
    EXPECT_FALSE(authHost->handleRedirect(QUrl(QStringLiteral("velmarineframix://output/panopto/auth#x"))));
    EXPECT_EQ(record.calls, 1);
}

TEST_F(AuthenticationHostTest, AnAbandonedSignInEndsAsCancelled)
{
    authHost->setSignInTimeout(50);
    authHost->authenticationRequiredForProfile(profile, recorder());
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.error->code(), QRXShareAuthenticationHost::CancelledErrorCode);

    // A profile without a sign-in answers at once with an error.
    auto plain = std::make_shared<test::QRXTestProfile>();
    authHost->authenticationRequiredForProfile(plain, recorder());
    EXPECT_EQ(record.calls, 2);
    EXPECT_TRUE(record.error);
}

TEST_F(AuthenticationHostTest, ASignedInProfileIsStored)
{
    test::QRXTestProfile::registerClass();
    const QString guid = profiles.setProfile(profile, QStringLiteral("com.velmarine.shareplugin.Box"));
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_TRUE(authHost->handleRedirect(QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?code=1"))));
    profile->name = QStringLiteral("signed in");
    authHost->authenticationSucceededForProfileDict(profile->serializeToDictionary());
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("com.velmarine.shareplugin.Box.") + guid + QStringLiteral(".plist"))));
}

TEST_F(AuthenticationHostTest, ARedirectConsumedByItsOutputAnswersOnlyOnceTheOutputHasAnswered)
{
    // A redirect without an authorization code to the Panopto address: the output's own consumer
    // refuses it, and only then does the waiting sign-in hear, once, with that failure.
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_TRUE(authHost->handleRedirect(QUrl(QStringLiteral("velmarineframix://output/panopto/auth#error=denied"))));
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.userInfo);
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->domain(), QStringLiteral("QRXSharing.PanoptoError"));
}

TEST_F(AuthenticationHostTest, ANewOutputsRedirectNeedsOnlyItsRoute)
{
    // The host knows no output: whatever route a registry holds decides what the sign-in hears.
    QRXSharingRedirectRegistry redirects;
    redirects.addRoute({[] { return QUrl(QStringLiteral("x-new-output://sign-in/done")); },
                        [](const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) {
                            const QString code = QUrlQuery(redirect).queryItemValue(QStringLiteral("code"));
                            QRXMainQueue::async([answer, code] { answer(QVariantMap{{QStringLiteral("code"), code}}, std::nullopt); });
                        }});
    auto host = std::make_shared<QRXShareAuthenticationHost>(profiles, redirects);
    host->authenticationRequiredForProfile(profile, recorder());
    // A redirect no route accepts is not taken and the sign-in goes on waiting.
    EXPECT_FALSE(host->handleRedirect(QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?code=1"))));
    EXPECT_TRUE(host->isWaitingForSignIn());
    EXPECT_TRUE(host->handleRedirect(QUrl(QStringLiteral("x-new-output://sign-in/done?code=42"))));
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    EXPECT_EQ(record.calls, 1);
    ASSERT_TRUE(record.userInfo);
    EXPECT_EQ(record.userInfo->value(QStringLiteral("code")).toString(), QStringLiteral("42"));
    EXPECT_FALSE(host->isWaitingForSignIn());
}

} // namespace
