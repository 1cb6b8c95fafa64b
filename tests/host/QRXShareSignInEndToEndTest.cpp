#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharingPlugins/Box/BoxConstants.h>
#include <tests/QRXSharingPlugins/Box/BoxTestFixture.h>

#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXRecordingBrowser.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qrx;
using namespace qrx::test;

namespace {

const char kLink[] = "https://box.example/s/shared";

// `qrxshare share capture.png --output Box` as a user runs it, against a Box service on 127.0.0.1,
// with a browser that only writes down the sign-in page it is sent to, and `qrxshare open-url` as
// the desktop runs it for a page that opens the host's URL scheme.
class HostSignInEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(browser.isValid());
        routeBoxSignInAndShare(server, kLink);

        const QString base = server.baseURL().toString();
        const QVariantMap defaults{
            {QLatin1String(BoxConstants::apiBaseURLKey), base},
            {QLatin1String(BoxConstants::uploadBaseURLKey), base},
            {QLatin1String(BoxConstants::accountBaseURLKey), base},
            {QLatin1String(BoxConstants::clientIdKey), QStringLiteral("clientid0123456789abcdefghijklmn")},
            {QLatin1String(BoxConstants::clientSecretKey), QStringLiteral("Secret-With.Marks_0123456789ABCD")},
        };
        ASSERT_FALSE(QRXPropertyList::writeFile(path("defaults.plist"), defaults, QRXPropertyList::Format::XML));
        QFile capture(path("capture.png"));
        ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
        capture.write(QByteArray(20000, 'x'));
        ASSERT_TRUE(QDir().mkpath(path("runtime")));
        ASSERT_TRUE(QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QRX_PROFILES_DIR"), path("profiles"));
        environment.insert(QStringLiteral("QRX_HISTORY_DIR"), path("history"));
        environment.insert(QStringLiteral("QRX_USER_DEFAULTS"), path("defaults.plist"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.remove(QStringLiteral("QRX_URL_RELAY_NAME"));
        browser.addTo(environment);
    }

    void TearDown() override
    {
        if (share.state() != QProcess::NotRunning) {
            share.kill();
            share.waitForFinished();
        }
    }

    QString path(const char *name) const { return work.filePath(QString::fromLatin1(name)); }

    void startShare()
    {
        share.setProcessEnvironment(environment);
        share.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"),
                    {QStringLiteral("share"), path("capture.png"), QStringLiteral("--output"), QStringLiteral("Box"),
                     QStringLiteral("--set"), QStringLiteral("openDialogPrefKey=false")});
        ASSERT_TRUE(share.waitForStarted());
    }

    // The state of the sign-in page the share sent the browser to.
    QString signInState()
    {
        if (!waitUntil([&] { return !browser.openedURLs().isEmpty() || share.state() == QProcess::NotRunning; }, 20000))
            return {};
        const QList<QUrl> opened = browser.openedURLs();
        return opened.isEmpty() ? QString() : QUrlQuery(opened.first()).queryItemValue(QStringLiteral("state"));
    }

    // `qrxshare open-url URL`: its exit status and what it wrote to standard error.
    std::pair<int, QString> openUrl(const QString &url) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"), {QStringLiteral("open-url"), url});
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }

    static QString boxRedirect(const QString &state)
    {
        return BoxConstants::redirectUrl() + QStringLiteral("?state=") + state + QStringLiteral("&code=code42");
    }

    // The share ends successfully, having exchanged the redirect's code, and prints the link.
    void expectSharedWithTheRedirectsCode()
    {
        ASSERT_TRUE(share.waitForFinished(30000));
        const QString errors = QString::fromUtf8(share.readAllStandardError());
        EXPECT_EQ(share.exitCode(), 0) << qPrintable(errors);
        EXPECT_EQ(QString::fromUtf8(share.readAllStandardOutput()).trimmed(), QLatin1String(kLink)) << qPrintable(errors);
        int exchanges = 0;
        for (const QRXLoopbackRequest &request : server.requests()) {
            if (request.path == QLatin1String("/oauth2/token")) {
                ++exchanges;
                EXPECT_TRUE(request.body.contains("code=code42")) << request.body.constData();
            }
        }
        EXPECT_EQ(exchanges, 1);
    }

    QTemporaryDir work;
    QRXLoopbackServer server;
    QRXRecordingBrowser browser;
    QProcessEnvironment environment;
    QProcess share;
};

// What any page, or another local program of the user's, can send to the host's URL schemes while
// a Box sign-in waits: none of it ends the sign-in; the redirect of the service does.
TEST_F(HostSignInEndToEnd, RedirectsTheSignInDidNotAskForAreIgnoredAndItsOwnStillCompletesIt)
{
    startShare();
    const QString state = signInState();
    ASSERT_FALSE(state.isEmpty()) << share.readAllStandardError().toStdString();
    const QString unasked[] = {
        boxRedirect(QStringLiteral("WRONG")),
        BoxConstants::redirectUrl() + QStringLiteral("?code=code42"),
        BoxConstants::redirectUrl() + QStringLiteral("?state=") + state + QStringLiteral("&code=x&state=other"),
        QStringLiteral("com.velmarine.framix2022://dropbox/authorize?state=") + state + QStringLiteral("&code=abc"),
        QStringLiteral("com.velmarine.framix2022://slack/authorize?state=") + state + QStringLiteral("&code=abc"),
        QStringLiteral("velmarineframix://output/panopto/auth#code=c&access_token=t&state=") + state,
    };
    for (const QString &url : unasked) {
        SCOPED_TRACE(url.toStdString());
        const auto [status, errors] = openUrl(url);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(errors.contains(QLatin1String("ignored"))) << qPrintable(errors);
        EXPECT_EQ(errors.trimmed().count(QLatin1Char('\n')), 0) << qPrintable(errors);
        EXPECT_EQ(share.state(), QProcess::Running);
    }
    EXPECT_EQ(server.requestCount(), 0);

    const auto [status, errors] = openUrl(boxRedirect(state));
    EXPECT_EQ(status, 0) << qPrintable(errors);
    expectSharedWithTheRedirectsCode();
    // Taken once: the same redirect again finds nothing waiting.
    EXPECT_NE(openUrl(boxRedirect(state)).first, 0);
}

// A relay that cannot listen makes a sign-in that cannot finish: the share says why and ends at
// once, without sending anyone to the sign-in page.
TEST_F(HostSignInEndToEnd, AShareWhoseRedirectCannotArriveFailsAtOnceSayingWhy)
{
    ASSERT_TRUE(QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadOther | QFile::ExeOther));
    QElapsedTimer clock;
    clock.start();
    startShare();
    ASSERT_TRUE(share.waitForFinished(2000)) << "the share still waits after 2 s";
    EXPECT_LT(clock.elapsed(), 2000);
    const QString errors = QString::fromUtf8(share.readAllStandardError());
    EXPECT_EQ(share.exitCode(), 1) << qPrintable(errors);
    EXPECT_TRUE(errors.contains(QLatin1String("is not private"))) << qPrintable(errors);
    EXPECT_FALSE(share.readAllStandardOutput().contains("cancelled"));
    EXPECT_TRUE(browser.openedURLs().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

// Connections that send nothing cannot use up what the host may open: they are let go, the relay
// keeps listening, and the service's redirect still reaches the waiting sign-in.
TEST_F(HostSignInEndToEnd, IdleConnectionsDoNotTakeTheRelayDown)
{
    // Few files, so that idle connections held open would run the host out of them.
    share.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    startShare();
    const QString state = signInState();
    ASSERT_FALSE(state.isEmpty()) << share.readAllStandardError().toStdString();

    const QString socket = path("runtime") + QStringLiteral("/qrxshare-url-relay");
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socket);
        idle.back()->waitForConnected(1000);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(idle.begin(), idle.end(), [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; }); },
        20000))
        << "idle connections are held";
    idle.clear();

    const auto [status, errors] = openUrl(boxRedirect(state));
    EXPECT_EQ(status, 0) << qPrintable(errors);
    expectSharedWithTheRedirectsCode();
}

// Without XDG_RUNTIME_DIR (su, cron, ssh without a login manager) the relay listens in the folder
// Qt uses instead: "runtime-<user>" in the temporary folder, made 0700, and the sign-in completes.
TEST_F(HostSignInEndToEnd, WithoutXdgRuntimeDirTheRelayListensInAPrivateFolderOfTheTemporaryFolder)
{
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), path("tmp"));
    startShare();
    const QString state = signInState();
    ASSERT_FALSE(state.isEmpty()) << share.readAllStandardError().toStdString();

    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_TRUE(user);
    const QString folder = path("tmp") + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/qrxshare-url-relay")));

    const auto [status, errors] = openUrl(boxRedirect(state));
    EXPECT_EQ(status, 0) << qPrintable(errors);
    expectSharedWithTheRedirectsCode();
}

} // namespace
