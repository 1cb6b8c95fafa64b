/*
 * Checks where the relay that carries a redirect from `qrxshare open-url` to a running host puts
 * its socket, whom it talks to and which lines it takes as URLs. Most tests create a
 * QRXShareUrlRelay in this process, send to it through the real command or the static send(), and
 * look at the outcome. Environment variables steer the choice of folder on both sides, so they are
 * set before anything listens or sends, and scoped objects restore them afterwards. One
 * parameterised suite covers unusable values of XDG_RUNTIME_DIR, the other an unset or empty one.
 */
#include <host/QRXShareUrlRelay.h>

#include <tests/support/QRXTestEnvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qrx::host;

namespace {

// The query holds a code, so the tests care about who receives this URL as much as about whether
// it arrives.
const QString kRedirect = QStringLiteral("com.velmarine.framix2022://box/authorize?code=secret-code&state=xyz");

// Sets an environment variable for the life of the object (unsets it for a null value).
class ScopedVariable
{
public:
    // The old state is read in the initialisers, before set() in the body overwrites it. A null
    // value unsets the variable, while an empty but non-null one sets it to "".
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        set(value.isNull() ? std::nullopt : std::optional<QByteArray>(value));
    }
    ~ScopedVariable() { set(m_wasSet ? std::optional<QByteArray>(m_previous) : std::nullopt); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
    // Tells a variable that was set to "" from one that was unset, so that the destructor restores
    // the right state.
    bool m_wasSet;
    QByteArray m_previous;
};

// `qrxshare open-url URL` with the test's environment; its exit status and standard error.
std::pair<int, QString> openUrl(const QString &url)
{
    QProcess process;
    // Reads the environment as it is now, so the values set by a ScopedVariable reach the child.
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"), {QStringLiteral("open-url"), url});
    // A relay under test lives in this thread and needs its event loop to take the redirect.
    // QProcess::waitForFinished() would block that loop, and the command could get no answer.
    EXPECT_TRUE(qrx::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A crash gives -1, which matches neither of the statuses the tests expect, 0 and 1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, errors};
}

// One value of XDG_RUNTIME_DIR that must yield no relay, with a part of the message that both
// listen() and send() must give for it.
struct RuntimeFolderCase
{
    const char *name;
    // Makes the folder XDG_RUNTIME_DIR names (inside scratch); a null value leaves it unset.
    std::function<QByteArray(const QString &scratch)> make;
    const char *reasonPart;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const RuntimeFolderCase &testCase, std::ostream *os) { *os << testCase.name; }

std::vector<RuntimeFolderCase> runtimeFolderCases()
{
    auto folderWithMode = [](const QString &scratch, QFile::Permissions permissions) {
        const QString path = scratch + QStringLiteral("/runtime");
        QDir().mkpath(path);
        // Set explicitly because the mode mkpath() gives depends on the umask.
        QFile::setPermissions(path, permissions);
        return QFile::encodeName(path);
    };
    return {
        {"relative", [](const QString &) { return QByteArray("runtime"); }, "XDG_RUNTIME_DIR is not set"},
        {"missing", [](const QString &scratch) { return QFile::encodeName(scratch + QStringLiteral("/gone")); },
         "does not exist"},
        {"aFile",
         [](const QString &scratch) {
             QFile file(scratch + QStringLiteral("/file"));
             // Opening for writing creates an empty file: the path exists but is no folder, and
             // the expected reason is the same as for a missing one.
             file.open(QIODevice::WriteOnly);
             return QFile::encodeName(file.fileName());
         },
         "does not exist"},
        {"openToOthers",
         [=](const QString &scratch) {
             // Mode 0705: others may list and enter the folder.
             return folderWithMode(scratch, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther);
         },
         "is not private"},
        {"openToTheGroup",
         [=](const QString &scratch) {
             // Mode 0720: one group bit is enough for a refusal.
             return folderWithMode(scratch, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup);
         },
         "is not private"},
    };
}

class UrlRelayRuntimeFolder : public testing::TestWithParam<RuntimeFolderCase>
{
};

// Without a private runtime folder there is no relay: the host says why, and open-url sends
// nothing anywhere.
TEST_P(UrlRelayRuntimeFolder, WithoutAPrivateFolderNothingListensAndNothingIsSent)
{
    // Declared before the variable, so the variable is restored before the folder is deleted.
    QTemporaryDir scratch;
    const ScopedVariable runtime("XDG_RUNTIME_DIR", GetParam().make(scratch.path()));

    QString failure;
    QRXShareUrlRelay relay([](const QUrl &) { return true; });
    EXPECT_FALSE(relay.listen(&failure));
    EXPECT_TRUE(failure.contains(QLatin1String(GetParam().reasonPart))) << qPrintable(failure);

    // Cleared so that the text left by listen() can't satisfy the check on send().
    failure.clear();
    EXPECT_FALSE(QRXShareUrlRelay::send(QUrl(kRedirect), &failure, 500));
    EXPECT_TRUE(failure.contains(QLatin1String(GetParam().reasonPart))) << qPrintable(failure);
    // (Qt makes a missing runtime folder, private, when the host starts; then nobody listens.)
    EXPECT_EQ(openUrl(kRedirect).first, 1);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UrlRelayRuntimeFolder, testing::ValuesIn(runtimeFolderCases()),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

// One state of the fallback folder, and whether the relay may listen in it.
struct FallbackFolderCase
{
    const char *name;
    // An empty value, QByteArray(""), is set as such and must lead to the same folder as an unset
    // variable.
    QByteArray runtimeVariable;   // null: unset
    // Prepares "runtime-<user>" in the temporary folder before the relay looks for it.
    std::function<void(const QString &folder)> prepare;
    bool listens;
};

void PrintTo(const FallbackFolderCase &testCase, std::ostream *os) { *os << testCase.name; }

class UrlRelayWithoutRuntimeVariable : public testing::TestWithParam<FallbackFolderCase>
{
};

// Without XDG_RUNTIME_DIR (su, cron, ssh without a login manager) the relay uses the folder Qt uses
// in its place, "runtime-<user>" in the temporary folder: made 0700 when missing, and refused when
// it is open to others or someone else's, as a folder another user put there in advance would be.
TEST_P(UrlRelayWithoutRuntimeVariable, TheRelayListensOnlyInAPrivateFolderOfTheTemporaryFolder)
{
    QTemporaryDir scratch;
    // Moves the temporary folder into scratch, so the real one is left alone. The scratch folder
    // itself was created before the change.
    const ScopedVariable temporary("TMPDIR", QFile::encodeName(scratch.path()));
    const ScopedVariable runtime("XDG_RUNTIME_DIR", GetParam().runtimeVariable);
    // The name comes from the user database by effective uid, not from USER: for "ann" the folder
    // is "<scratch>/runtime-ann".
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_TRUE(user);
    const QString folder = scratch.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name));
    // A null function leaves the folder missing, so the relay has to make it.
    if (GetParam().prepare)
        GetParam().prepare(folder);

    QString failure;
    QList<QUrl> received;
    QRXShareUrlRelay relay([&](const QUrl &url) {
        received.append(url);
        return true;
    });
    EXPECT_EQ(relay.listen(&failure), GetParam().listens) << qPrintable(failure);
    if (!GetParam().listens) {
        EXPECT_TRUE(failure.contains(QLatin1String("XDG_RUNTIME_DIR is not set"))) << qPrintable(failure);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/qrxshare-url-relay")));
        EXPECT_EQ(openUrl(kRedirect).first, 1);
        return;
    }
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file-type bits and keeps the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(QRXShareUrlRelay::socketPath(&failure), folder + QStringLiteral("/qrxshare-url-relay"));
    const auto [status, errors] = openUrl(kRedirect);
    EXPECT_EQ(status, 0) << qPrintable(errors);
    // Exactly one entry: the redirect arrived unchanged and wasn't delivered twice.
    EXPECT_EQ(received, QList<QUrl>{QUrl(kRedirect)});
}

std::vector<FallbackFolderCase> fallbackFolderCases()
{
    // The inner lambda captures the permissions by value, since it runs long after withMode() has
    // returned.
    const auto withMode = [](QFile::Permissions permissions) {
        return [permissions](const QString &folder) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, permissions);
        };
    };
    const QFile::Permissions privateMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The modes are 0700 for "unsetAlreadyThere", 0705 for "openToOthers" and 0720 for
    // "openToTheGroup"; the first two cases start with no folder.
    std::vector<FallbackFolderCase> cases = {
        {"unsetMadeAnew", QByteArray(), nullptr, true},
        {"emptyMadeAnew", QByteArray(""), nullptr, true},
        {"unsetAlreadyThere", QByteArray(), withMode(privateMode), true},
        {"openToOthers", QByteArray(), withMode(privateMode | QFile::ReadOther | QFile::ExeOther), false},
        {"openToTheGroup", QByteArray(""), withMode(privateMode | QFile::WriteGroup), false},
    };
    // Giving a folder to another user takes root, so the case exists only then.
    if (::geteuid() == 0) {
        cases.push_back({"someoneElses", QByteArray(),
                         [=](const QString &folder) {
                             // The mode is the private 0700, so the owner is the only ground for
                             // refusal.
                             withMode(privateMode)(folder);
                             (void)!::chown(QFile::encodeName(folder).constData(), 65534, 65534);
                         },
                         false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlRelayWithoutRuntimeVariable, testing::ValuesIn(fallbackFolderCases()),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(UrlRelay, ASocketSquattedInTmpReceivesNoRedirect)
{
    // Another user bound the names the relay once used in /tmp; the host listens in the runtime
    // folder, and the redirect reaches it alone.
    QTemporaryDir runtimeFolder;
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
    // The null value unsets the name, so the relay falls back to "qrxshare-url-relay", the file
    // checked below.
    const ScopedVariable name("QRX_URL_RELAY_NAME", QByteArray());
    std::vector<std::unique_ptr<QLocalServer>> squatters;
    for (const QString &squatted : {QStringLiteral("qrxshare-url-relay-%1").arg(::getuid()), QStringLiteral("qrxshare-url-relay")}) {
        // Removes a socket file left by an earlier run, which would make listen() fail with the
        // address in use.
        QLocalServer::removeServer(squatted);
        squatters.push_back(std::make_unique<QLocalServer>());
        ASSERT_TRUE(squatters.back()->listen(squatted));
    }

    // Only the squatters listen at this point, so the command must report that no host runs rather
    // than connect to one of them.
    auto [status, errors] = openUrl(kRedirect);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(errors.contains(QLatin1String("no running qrxshare"))) << qPrintable(errors);

    QList<QUrl> received;
    QRXShareUrlRelay relay([&](const QUrl &url) {
        received.append(url);
        return true;
    });
    QString failure;
    ASSERT_TRUE(relay.listen(&failure)) << qPrintable(failure);
    EXPECT_TRUE(QFileInfo(runtimeFolder.filePath(QStringLiteral("qrxshare-url-relay"))).exists());
    std::tie(status, errors) = openUrl(kRedirect);
    EXPECT_EQ(status, 0) << qPrintable(errors);
    EXPECT_EQ(received, QList<QUrl>{QUrl(kRedirect)});
    // A connection made during either openUrl() call would still be pending here, so this covers
    // both.
    for (const auto &squatter : squatters)
        EXPECT_FALSE(squatter->waitForNewConnection(100));
}

TEST(UrlRelay, ASenderGivesNothingToAListenerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // A socket in the runtime folder held by another user (say, a folder the user made private
    // only after someone else had put a socket into it).
    QTemporaryDir runtimeFolder;
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
    const ScopedVariable name("QRX_URL_RELAY_NAME", QByteArray("other-user"));
    QString failure;
    // Worked out before the fork, so the child binds the very path the sender will look up.
    const QByteArray path = QFile::encodeName(QRXShareUrlRelay::socketPath(&failure));
    ASSERT_FALSE(path.isEmpty()) << qPrintable(failure);

    // The child sends two characters through this pipe: 'r' once it listens, then its verdict on
    // what it received.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The listener: bound by root, listening as "nobody" (the credentials a peer sees are
        // those of listen()); it reports how many bytes it was sent.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // The order matters: bind() needs root's access to the private folder, and listen() must
        // come after the change of user. On failure the child leaves through _exit(), which skips
        // the test program's exit handlers, and writes no 'r'.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::setresuid(65534, 65534, 65534) != 0
            || ::listen(fd, 1) != 0)
            ::_exit(2);
        char ready = 'r';
        (void)!::write(report[1], &ready, 1);
        const int connection = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        ssize_t total = 0;
        // Reads until the sender closes the connection; a failed accept() skips the loop and
        // leaves the total at 0.
        for (ssize_t n; connection >= 0 && (n = ::read(connection, buffer, sizeof buffer)) > 0;)
            total += n;
        // Not a number of bytes: 'd' stands for some data, '0' for none.
        const char count = char(total > 0 ? 'd' : '0');
        (void)!::write(report[1], &count, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    // The parent has closed its own write end, so if the child exits early read() returns 0
    // instead of waiting for ever.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'r');

    failure.clear();
    // The socket file belongs to root, who bound it, so only the credentials of the connection
    // show uid 65534. The sender therefore has to connect, but must close without writing.
    EXPECT_FALSE(QRXShareUrlRelay::send(QUrl(kRedirect), &failure, 2000));
    EXPECT_TRUE(failure.contains(QLatin1String("held by another user (uid 65534)"))) << qPrintable(failure);
    char sent = 0;
    // Blocks until the child has seen the end of the connection and written its verdict.
    EXPECT_EQ(::read(report[0], &sent, 1), 1);
    EXPECT_EQ(sent, '0') << "the listener received bytes";
    ::close(report[0]);
    // Collecting the child keeps it from staying behind as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(UrlRelay, ALineGivesItsUrlOrNothing)
{
    // The line end is not part of the URL.
    EXPECT_EQ(QRXShareUrlRelay::urlFromLine(kRedirect.toUtf8() + "\n"), QUrl(kRedirect));
    EXPECT_FALSE(QRXShareUrlRelay::urlFromLine("velmarineframix://a b\n").isValid());
    // 20020 bytes with no line end.
    EXPECT_FALSE(QRXShareUrlRelay::urlFromLine("velmarineframix://x/" + QByteArray(20000, 'a')).isValid());
    // Asks only that the result is no host URL, whether or not the line was parsed.
    EXPECT_FALSE(QRXShareUrlRelay::isHostUrl(QRXShareUrlRelay::urlFromLine("https://example.com/?code=1")));
}

} // namespace
