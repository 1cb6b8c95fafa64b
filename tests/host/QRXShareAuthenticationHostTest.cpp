#include <host/QRXShareAuthenticationHost.h>
#include <host/QRXShareUrlRelay.h>

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/QRXSharingProfileManager.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>
#include <QRXSharingPlugins/Panopto/PanoptoProfile.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestSignInProfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qrx;
using namespace qrx::host;

namespace {

using SignInProfile = test::QRXTestSignInProfile;

// The address of the tests' own output, on one of the host's schemes.
const QString kAddress = QStringLiteral("com.velmarine.framix2022://test-output/authorize");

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
        redirects.addRoute(SignInProfile::route(kAddress));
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
    QRXSharingRedirectRegistry redirects;
    std::shared_ptr<QRXShareAuthenticationHost> authHost = std::make_shared<QRXShareAuthenticationHost>(profiles, redirects);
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

    const QUrl redirect = profile->redirect(kAddress);
    EXPECT_EQ(openUrl(redirect.toString()), 0);
    ASSERT_EQ(record.calls, 1);
    ASSERT_TRUE(record.userInfo);
    EXPECT_EQ(record.userInfo->value(QStringLiteral("response")).toUrl(), redirect);
    EXPECT_FALSE(record.error);

    // Nothing waits any more: the next redirect is refused and the output hears nothing new.
    EXPECT_EQ(openUrl(redirect.toString()), 1);
    // Nor does a URL of another scheme ever reach the host.
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_EQ(openUrl(QStringLiteral("https://example.com/box/authorize?code=abc")), 1);
    EXPECT_EQ(record.calls, 1);
    authHost->cancelSignIn();
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.error->code(), QRXShareAuthenticationHost::CancelledErrorCode);
}

// Any page can open the host's URL schemes: what the waiting sign-in did not ask for is refused,
// open-url says so, and the sign-in goes on waiting for its own redirect.
TEST_F(AuthenticationHostTest, RedirectsTheSignInDidNotAskForLeaveItWaiting)
{
    // Another output's route, for the sign-ins of its own profiles.
    const QString otherAddress = QStringLiteral("com.velmarine.framix2022://box/authorize");
    QRXSharingRedirectRoute other = QRXSharingRedirectRoute::handingBack([otherAddress] { return QUrl(otherAddress); });
    other.profileClass = &test::QRXTestProfile::staticClass();
    redirects.addRoute(other);
    authHost->authenticationRequiredForProfile(profile, recorder());
    const QString unasked[] = {
        kAddress + QStringLiteral("?state=WRONG&code=abc"),
        kAddress + QStringLiteral("?code=abc"),
        profile->redirect(otherAddress).toString(),
        profile->redirect(QStringLiteral("velmarineframix://output/panopto/auth")).toString(),
    };
    for (const QString &url : unasked) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(openUrl(url), 1);
        EXPECT_TRUE(authHost->isWaitingForSignIn());
        EXPECT_EQ(record.calls, 0);
    }
    EXPECT_EQ(openUrl(profile->redirect(kAddress).toString()), 0);
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.error);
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
    EXPECT_EQ(openUrl(profile->redirect(kAddress).toString()), 0);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));

    // Where another host already listens, the redirect cannot arrive: the sign-in fails at once,
    // saying why, and no browser is sent to the sign-in page.
    QRXShareUrlRelay second([](const QUrl &) { return false; });
    second.listenWhenSignInStarts(*authHost, [&failures](const QString &why) { failures.append(why); });
    authHost->authenticationRequiredForProfile(profile, recorder());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QLatin1String("another qrxshare"))) << qPrintable(failures.first());
    EXPECT_EQ(profile->flowsStarted, 1);
    EXPECT_FALSE(authHost->isWaitingForSignIn());
    ASSERT_EQ(record.calls, 2);
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->code(), QRXShareAuthenticationHost::FailedErrorCode);
    EXPECT_EQ(record.error->localizedFailureReason(), failures.first());
}

// The local server closes itself when accepting a connection fails (the process may open no more
// files); the waiting sign-in then fails with the reason instead of waiting for ever.
TEST_F(AuthenticationHostTest, ASignInFailsWhenItsRelayStopsListening)
{
    relay.reset();
    QString failure;
    const QString socket = QRXShareUrlRelay::socketPath(&failure);
    QRXShareUrlRelay waiting([this](const QUrl &url) { return authHost->handleRedirect(url); });
    QStringList failures;
    waiting.listenWhenSignInStarts(*authHost, [&failures](const QString &why) { failures.append(why); });
    authHost->authenticationRequiredForProfile(profile, recorder());
    ASSERT_TRUE(QFileInfo::exists(socket));

    QLocalSocket sender;
    sender.connectToServer(socket);
    ASSERT_TRUE(sender.waitForConnected(2000));
    // From here on no file can be opened: the connection cannot be accepted.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = previous;
    lowered.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool closed = test::waitUntil([&] { return !QFileInfo::exists(socket); }, 5000);
    ::setrlimit(RLIMIT_NOFILE, &previous);
    ASSERT_TRUE(closed) << "the server kept listening";

    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }, 5000)) << "the sign-in still waits";
    EXPECT_EQ(record.calls, 1);
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->code(), QRXShareAuthenticationHost::FailedErrorCode);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QLatin1String("can no longer reach"))) << qPrintable(failures.first());

    // The next sign-in listens again.
    authHost->authenticationRequiredForProfile(profile, recorder());
    EXPECT_EQ(openUrl(profile->redirect(kAddress).toString()), 0);
    EXPECT_EQ(record.calls, 2);
    EXPECT_FALSE(record.error);
}

// More connections than the relay serves at once, none of which sends a line: those past the
// limit are closed as they arrive, the others after a few seconds, and a sender still gets through.
TEST_F(AuthenticationHostTest, IdleConnectionsAreLetGo)
{
    authHost->authenticationRequiredForProfile(profile, recorder());
    QString failure;
    const QString socket = QRXShareUrlRelay::socketPath(&failure);
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 3 * QRXShareUrlRelay::maxConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socket);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    const auto unconnected = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; });
    };
    ASSERT_TRUE(test::waitUntil([&] { return unconnected() == qsizetype(idle.size()); },
                                QRXShareUrlRelay::lineTimeoutMs + 10000));
    EXPECT_TRUE(authHost->isWaitingForSignIn());
    EXPECT_EQ(openUrl(profile->redirect(kAddress).toString()), 0);
    EXPECT_EQ(record.calls, 1);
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
    EXPECT_FALSE(authHost->handleRedirect(profile->redirect(kAddress)));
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
    EXPECT_TRUE(authHost->handleRedirect(profile->redirect(kAddress)));
    profile->name = QStringLiteral("signed in");
    authHost->authenticationSucceededForProfileDict(profile->serializeToDictionary());
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("com.velmarine.shareplugin.Box.") + guid + QStringLiteral(".plist"))));
}

TEST_F(AuthenticationHostTest, ARedirectConsumedByItsOutputAnswersOnlyOnceTheOutputHasAnswered)
{
    // A Panopto sign-in, and its redirect without an authorization code: the output's own consumer
    // refuses it, and only then does the waiting sign-in hear, once, with that failure.
    test::QRXMemoryKeyChainBackend::Scope keychain;   // no stored account
    test::QRXFakeWorkspace::Scope workspace;
    auto outputs = std::make_shared<QRXShareAuthenticationHost>(profiles);
    outputs->authenticationRequiredForProfile(PanoptoProfile::defaultProfile(), recorder());
    ASSERT_EQ(workspace.workspace().openedURLs().size(), 1);
    const QUrlQuery inner(QUrlQuery(workspace.workspace().openedURLs().first())
                              .queryItemValue(QStringLiteral("redirectParams"), QUrl::FullyDecoded));
    const QString state = inner.queryItemValue(QStringLiteral("state"));
    EXPECT_TRUE(outputs->handleRedirect(QUrl(QStringLiteral("velmarineframix://output/panopto/auth#error=denied&state=") + state)));
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.userInfo);
    ASSERT_TRUE(record.error);
    EXPECT_EQ(record.error->domain(), QStringLiteral("QRXSharing.PanoptoError"));
}

TEST_F(AuthenticationHostTest, ANewOutputsRedirectNeedsOnlyItsRoute)
{
    // The host knows no output: whatever route a registry holds decides what the sign-in hears.
    QRXSharingRedirectRegistry registry;
    registry.addRoute({[] { return QUrl(QStringLiteral("x-new-output://sign-in/done")); },
                       [](const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) {
                           const QString code = QUrlQuery(redirect).queryItemValue(QStringLiteral("code"));
                           QRXMainQueue::async([answer, code] { answer(QVariantMap{{QStringLiteral("code"), code}}, std::nullopt); });
                       },
                       &SignInProfile::staticClass()});
    auto host = std::make_shared<QRXShareAuthenticationHost>(profiles, registry);
    host->authenticationRequiredForProfile(profile, recorder());
    // A redirect no route accepts is not taken and the sign-in goes on waiting.
    EXPECT_FALSE(host->handleRedirect(profile->redirect(kAddress)));
    EXPECT_TRUE(host->isWaitingForSignIn());
    EXPECT_TRUE(host->handleRedirect(profile->redirect(QStringLiteral("x-new-output://sign-in/done"), QStringLiteral("42"))));
    ASSERT_TRUE(test::waitUntil([&] { return record.calls > 0; }));
    EXPECT_EQ(record.calls, 1);
    ASSERT_TRUE(record.userInfo);
    EXPECT_EQ(record.userInfo->value(QStringLiteral("code")).toString(), QStringLiteral("42"));
    EXPECT_FALSE(host->isWaitingForSignIn());
}

} // namespace
