/*
 * Runs the FTP manager against live servers on the loopback interface and checks three things: the
 * outcomes its delegate receives, the files that land in the server's folder, and the threads the
 * manager leaves behind. One server is shared by the tests of a suite, so they keep to folder and
 * file names of their own; tests that need a slow, silent or IPv6 server set up another. A typical
 * test installs a recording delegate, starts one operation, waits for its single report and then
 * compares. Reports can arrive on a worker thread, so the recorder guards its list with a mutex.
 */
#include <QRXSharingPlugins/FTP/FTPListingParser.h>
#include <QRXSharingPlugins/FTP/FTPManager.h>
#include <QRXSharingPlugins/FTP/FTPManagerStringAdditions.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <tests/support/QRXFTPTestServer.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

using namespace qrx;
using qrx::test::QRXFTPTestServer;

namespace {

const QString kGeneralFailure = QStringLiteral(
    "Failed to write file. Server returned an error, which could be caused by invalid credentials or an invalid "
    "directory.  Make sure you aren't creating nested directories.");

// Ends in a space because the tests append the specific reason directly to it.
const QString kCouldNotConnect = QStringLiteral("Could not connect to the FTP server. ");

struct Report
{
    FTPOutcome outcome;
    // Noted while the report is being delivered, since the thread cannot be found out later.
    bool onMainThread = false;
};

// The failure's reason, std::nullopt for a failure without one; the error is checked: domain "FTP",
// code -1.
std::optional<QString> reasonOf(const FTPOutcome &outcome)
{
    if (!outcome.failed()) {
        // Records the failure without leaving the test, because the fatal ASSERT macros cannot be
        // used in a function that returns a value.
        ADD_FAILURE() << "no failure";
        return std::nullopt;
    }
    EXPECT_EQ(outcome.error().domain(), QStringLiteral("FTP"));
    EXPECT_EQ(outcome.error().code(), -1);
    const QVariantMap &userInfo = outcome.error().userInfo();
    // A missing key and an empty text are kept apart: only the missing key gives std::nullopt.
    if (!userInfo.contains(QLatin1String(QRXLocalizedFailureReasonKey)))
        return std::nullopt;
    return userInfo.value(QLatin1String(QRXLocalizedFailureReasonKey)).toString();
}

// For failure messages.
std::string describe(const FTPOutcome &outcome)
{
    if (outcome.ok())
        return "value of " + std::to_string(outcome.value().size()) + " item(s)";
    if (outcome.cancelled())
        return "cancelled";
    return "failure: " + outcome.error().localizedFailureReason().toStdString();
}

// The outcome of an operation whose value is [] and whose failures carry no reason (folder
// creation, login test).
void expectBareOutcome(const FTPOutcome &outcome, bool succeeded)
{
    if (succeeded) {
        // A fatal failure here leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(outcome.ok()) << describe(outcome);
        EXPECT_EQ(outcome.value(), QVariantList{});
    } else {
        EXPECT_EQ(reasonOf(outcome), std::nullopt);
    }
}

// The threads of this process.
int threadCount()
{
    // Linux lists one directory per thread there. Threads started by libraries count too, so tests
    // compare with a number taken beforehand and not with a fixed one.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Stores every report with the thread it came on. The manager may call it from its worker while
// the test reads, so both sides take the lock.
class RecordingDelegate : public FTPDelegate
{
public:
    void requestDidFinish(const FTPOutcome &outcome) override
    {
        std::lock_guard locker(m_mutex);
        m_reports.push_back({outcome, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }

    std::vector<Report> reports() const
    {
        // Returns a copy made under the lock, so the caller can look through it while further
        // reports come in.
        std::lock_guard locker(m_mutex);
        return m_reports;
    }
    size_t count() const { return reports().size(); }

    // The only report, once it has come (and nothing else came in a short while after it).
    std::optional<Report> waitForOnlyReport(int timeoutMs = 20000) const
    {
        if (!test::waitUntil([this] { return count() > 0; }, timeoutMs))
            return std::nullopt;
        // The condition is never true, so this simply lets 200 ms pass, in which a wrong second
        // report would show up.
        test::waitUntil([] { return false; }, 200);
        const std::vector<Report> all = reports();
        // Two or more reports give the same answer as none at all, so the caller's has_value()
        // check fails for either.
        if (all.size() != 1)
            return std::nullopt;
        return all.front();
    }

private:
    // Mutable because reports() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed depends only on the size, so a given size gives the same bytes in each run and a
    // failure can be repeated.
    QRandomGenerator generator(quint32(size) + 7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that is not there apart from one that arrived empty; with an empty
    // result the zero-byte upload would pass even if nothing had been stored.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Holds what the tests share: one running server per suite, and for each test a new local folder,
// delegate and manager.
class FTPManagerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Proxy settings that lead nowhere: loopback transfers must not go through them.
        qputenv("ftp_proxy", "http://127.0.0.1:9");
        qputenv("all_proxy", "http://127.0.0.1:9");
        // Except for the unknown host, whose name is to be looked up.
        qputenv("no_proxy", "nonexistent.invalid");
        // Kept by pointer because it is made and removed once per suite. The login suite inherits
        // these functions and runs them again, so it gets a server of its own.
        s_server = new QRXFTPTestServer;
        ASSERT_TRUE(s_server->start()) << s_server->errorOutput().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        // Cleared so that SetUp does not take a deleted server for a running one.
        s_server = nullptr;
        qunsetenv("ftp_proxy");
        qunsetenv("all_proxy");
        qunsetenv("no_proxy");
    }

    // Ends a test at the start when the server did not come up or has stopped since, instead of
    // letting it fail later with a misleading outcome.
    void SetUp() override { ASSERT_TRUE(s_server && s_server->isRunning()); }

    static FTPServerPtr writer(const QString &folder = {})
    {
        return serverFor(folder, QLatin1String(QRXFTPTestServer::writerName),
                         QLatin1String(QRXFTPTestServer::writerPassword));
    }
    // Uses the shared server unless another is given. The port is set afterwards because the
    // factory function takes only destination, user name and password.
    static FTPServerPtr serverFor(const QString &folder, const QString &user, const QString &password,
                                  const QRXFTPTestServer *server = nullptr)
    {
        FTPServerPtr result = FTPServer::serverWithDestination((server ? server : s_server)->destination(folder), user, password);
        result->setPort((server ? server : s_server)->port());
        return result;
    }
    // The URL the output would build: the server's folder URL plus the remote name.
    static QUrl destinationURL(const FTPServerPtr &server, const QString &remoteName)
    {
        QUrl url = FTPManagerStringAdditions::ftpURLForPort(*server->destination(), server->port());
        // Both halves are joined in decoded form, so the name is taken literally: in "buffer plus
        // one %41#.bin" the "%41" does not turn into "A" and the "#" does not start a fragment.
        // The folder URL already ends in a slash, so none is added.
        url.setPath(url.path(QUrl::FullyDecoded) + remoteName, QUrl::DecodedMode);
        return url;
    }
    // Replaces an earlier file of the same name. The QFile closes on return and writes out its
    // buffer, so the contents are complete before an upload opens the file.
    QUrl localFile(const QString &name, const QByteArray &contents)
    {
        const QString path = m_local.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return QUrl::fromLocalFile(path);
    }
    static QString remotePath(const QString &relative) { return s_server->root() + QLatin1Char('/') + relative; }

    static QRXFTPTestServer *s_server;
    QTemporaryDir m_local;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    // Declared last for two reasons: it is built from m_delegate, and members are destroyed in
    // reverse order, so the manager goes before the local files and this reference to the delegate
    // do.
    FTPManager m_manager{m_delegate};
};

QRXFTPTestServer *FTPManagerTest::s_server = nullptr;

// Every size around the transfer buffers arrives byte for byte, over one connection that also makes
// the folder; names that mean something in URLs (";type=", "%", "#") arrive as they are.
TEST_F(FTPManagerTest, UploadArrivesByteForByteOverOneConnection)
{
    struct Case
    {
        qsizetype size;
        const char *remoteName;
    };
    // The sizes sit at the edges: nothing, one byte, exactly 32768 and one more, exactly the
    // upload buffer and one more, and 1048577 bytes as a longer transfer. The first case also
    // finds no "uploads" folder yet, so it has to make it.
    const Case cases[] = {{0, "empty.bin"},
                          {1, "one.bin"},
                          {32768, "buffer;type=a"},
                          {32769, "buffer plus one %41#.bin"},
                          {FTPManager::bufferSize, "upload buffer.bin"},
                          {FTPManager::bufferSize + 1, "upload buffer plus one.bin"},
                          {1024 * 1024 + 1, "caf\xc3\xa9 big.bin"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remoteName);
        // A new delegate for each case starts with no reports, so the wait below cannot be
        // satisfied by the report of the case before.
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        const QByteArray contents = randomBytes(c.size);
        const QString remoteName = QString::fromUtf8(c.remoteName);
        const FTPServerPtr server = writer(QStringLiteral("uploads"));
        const QUrl destination = destinationURL(server, remoteName);
        // Taken before the upload, so that the difference counts only the connections this case
        // opens.
        const int sessions = s_server->sessionCount();

        m_manager.uploadFile(localFile(QStringLiteral("local.bin"), contents), server, destination);

        const std::optional<Report> report = delegate->waitForOnlyReport();
        ASSERT_TRUE(report.has_value());
        ASSERT_TRUE(report->outcome.ok()) << describe(report->outcome);
        EXPECT_EQ(report->outcome.value(), (QVariantList{destination}));
        EXPECT_EQ(readFile(remotePath(QStringLiteral("uploads/") + remoteName)), contents);
        // Exactly one more session, even when the folder had to be made first: a separate
        // connection for that step would give two.
        EXPECT_EQ(s_server->sessionCount(), sessions + 1);
        // Once the outcome has been reported there is no progress left to show.
        EXPECT_FALSE(m_manager.getUploadProgress().has_value());
    }
}

// Where the file goes decides the outcome, and the reason names what went wrong: a folder that
// can be made is made (one level); a folder that cannot be made, a missing parent folder and a
// refused file carry the server's code; a refused login and a server that cannot be reached say so.
TEST_F(FTPManagerTest, UploadOutcomeGivesTheReason)
{
    ASSERT_TRUE(QDir(s_server->root()).mkpath(QStringLiteral("existing")));
    // Listening without a given port makes the system choose a free one. Its number is kept and
    // the listener closed, which leaves a port that refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();   // nobody listens there now
    FTPServerPtr refusedPort = writer(QStringLiteral("existing"));
    refusedPort->setPort(closedPort);
    // The ".invalid" ending is reserved and does not resolve. This name is also the one exempted
    // from the proxy settings, so the lookup itself has to fail.
    FTPServerPtr unknownHost = FTPServer::serverWithDestination(QStringLiteral("nonexistent.invalid/existing"),
                                                                QLatin1String(QRXFTPTestServer::writerName),
                                                                QLatin1String(QRXFTPTestServer::writerPassword));
    unknownHost->setPort(s_server->port());

    // 550 is the FTP reply for a file action that was not carried out. The same text is expected
    // whether making the folder or storing the file was refused.
    const QString refused = kGeneralFailure + QStringLiteral("\n\nFTP error code: 550");
    struct Case
    {
        const char *name;
        FTPServerPtr server;
        std::optional<QString> reason;   // none: success
    };
    const Case cases[] = {
        {"existing folder", writer(QStringLiteral("existing")), std::nullopt},
        {"missing folder, made", writer(QStringLiteral("made")), std::nullopt},
        {"missing folder the user cannot make",
         serverFor(QStringLiteral("absent"), QLatin1String(QRXFTPTestServer::readerName),
                   QLatin1String(QRXFTPTestServer::readerPassword)),
         refused},
        {"nested folder", writer(QStringLiteral("missing/child")), refused},
        {"read-only user", serverFor(QString(), QLatin1String(QRXFTPTestServer::readerName),
                                     QLatin1String(QRXFTPTestServer::readerPassword)),
         refused},
        {"wrong password", serverFor(QStringLiteral("existing"), QLatin1String(QRXFTPTestServer::writerName),
                                     QStringLiteral("wrong")),
         FTPManager::localized_ServerDenied()},
        {"unknown user", serverFor(QStringLiteral("existing"), QStringLiteral("nobody"), QStringLiteral("x")),
         FTPManager::localized_ServerDenied()},
        {"port nobody listens on", refusedPort,
         kCouldNotConnect + QStringLiteral("The server refused the connection or could not be reached.")},
        {"unknown host name", unknownHost, kCouldNotConnect + QStringLiteral("The server's name could not be found.")},
    };
    const QByteArray contents = randomBytes(1000);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        // A different name for each case, so the check that a refused file does not exist cannot
        // be misled by a file from an earlier case.
        const QString remoteName = QStringLiteral("outcome-%1.bin").arg(++index);
        const QUrl destination = destinationURL(c.server, remoteName);

        m_manager.uploadFile(localFile(QStringLiteral("outcome.bin"), contents), c.server, destination);

        const std::optional<Report> report = delegate->waitForOnlyReport();
        ASSERT_TRUE(report.has_value());
        // Takes everything after the first slash: "nonexistent.invalid/existing" gives "existing",
        // and a nested "missing/child" stays whole.
        const QString folder = c.server->destination()->section(QLatin1Char('/'), 1);
        const QString remote = remotePath(folder + QLatin1Char('/') + remoteName);
        if (!c.reason) {
            ASSERT_TRUE(report->outcome.ok()) << describe(report->outcome);
            EXPECT_EQ(report->outcome.value(), (QVariantList{destination}));
            EXPECT_EQ(readFile(remote), contents);
        } else {
            EXPECT_EQ(reasonOf(report->outcome), c.reason);
            EXPECT_FALSE(QFile::exists(remote));
        }
    }
    // Neither refused folder may leave a trace. In the nested case this also shows that the parent
    // was not made on the way to the child.
    EXPECT_FALSE(QFile::exists(remotePath(QStringLiteral("missing"))));
    EXPECT_FALSE(QFile::exists(remotePath(QStringLiteral("absent"))));
}

// A failure whose own message is empty (the local file cannot be read) reports no reason, not
// the reason of the failure before it.
TEST_F(FTPManagerTest, FailureNeverCarriesAnEarlierMessage)
{
    const QUrl file = localFile(QStringLiteral("earlier.bin"), randomBytes(10));
    const FTPServerPtr wrongPassword = serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName), QStringLiteral("x"));
    m_manager.uploadFile(file, wrongPassword, destinationURL(wrongPassword, QStringLiteral("earlier.bin")));
    std::optional<Report> report = m_delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    // The first failure must have a reason; without one the check at the end would prove nothing
    // about messages being carried over.
    ASSERT_TRUE(reasonOf(report->outcome).has_value());

    // Our own memory can be opened but not read from its start.
    auto delegate = std::make_shared<RecordingDelegate>();
    // Same manager, new delegate: anything the manager remembers from the first failure is still
    // there, while the first report is not counted again.
    m_manager.setDelegate(delegate);
    const FTPServerPtr server = writer();
    m_manager.uploadFile(QUrl::fromLocalFile(QStringLiteral("/proc/self/mem")), server,
                         destinationURL(server, QStringLiteral("unreadable.bin")));
    report = delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->outcome.failed()) << describe(report->outcome);
    EXPECT_EQ(reasonOf(report->outcome), std::nullopt);
}

// Refusals come at once, on the calling thread, before anything reaches the server; line breaks
// in any value that would be sent on the control connection are among them.
TEST_F(FTPManagerTest, RefusalsComeAtOnceAndSendNothing)
{
    const QString victim = QStringLiteral("victim.txt");
    // Stands in the server's root folder, where a login starts, so a DELE command with just this
    // name would remove it.
    QFile victimFile(remotePath(victim));
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    victimFile.close();
    const QUrl file = localFile(QStringLiteral("refused.bin"), "data");
    const QString denied = FTPManager::localized_ServerDenied();
    const QString unreachable = QStringLiteral("The FTP destination could not be reached.");
    // Written unchanged to the control connection, this would be two lines: the first ends after
    // "x", and the second is a command that deletes the file.
    const QString injected = QStringLiteral("x\r\nDELE ") + victim;

    const auto withPassword = [&](const QString &password) {
        return serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName), password);
    };
    FTPServerPtr noPassword = writer();
    noPassword->setPassword(std::nullopt);
    FTPServerPtr noPort = writer();
    noPort->setPort(0);
    FTPServerPtr beyondPorts = writer();
    // One above the highest TCP port, 65535. Cut down to 16 bits it would become 0.
    beyondPorts->setPort(65536);
    const QString pipe = m_local.filePath(QStringLiteral("pipe.png"));
    // Opening a pipe for reading normally blocks until somebody writes to it. Nobody does here, so
    // the upload has to be refused by the kind of file to answer at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case
    {
        const char *name;
        std::function<void(FTPManager &)> start;
        std::optional<QString> reason;   // none: a failure without a reason
    };
    // The expected reason depends on where the value stands: a bad path gives the "could not be
    // reached" text, a bad user name or password the "denied" text, and a new folder's name no
    // reason at all.
    const Case cases[] = {
        {"upload without password",
         [&](FTPManager &m) { m.uploadFile(file, noPassword, destinationURL(writer(), QStringLiteral("a"))); },
         QStringLiteral("Please enter a password. Go to Preferences > Sharing > FTP to configure.")},
        {"upload with port 0", [&](FTPManager &m) { m.uploadFile(file, noPort, destinationURL(writer(), QStringLiteral("a"))); },
         QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure.")},
        {"upload with port 65536",
         [&](FTPManager &m) { m.uploadFile(file, beyondPorts, destinationURL(writer(), QStringLiteral("a"))); },
         QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure.")},
        {"upload of a named pipe",
         [&](FTPManager &m) { m.uploadFile(QUrl::fromLocalFile(pipe), writer(), destinationURL(writer(), QStringLiteral("a"))); },
         QStringLiteral("The file \u201Cpipe.png\u201D couldn\u2019t be opened. It is a named pipe, not a regular file.")},
        {"upload of a missing file",
         [&](FTPManager &m) {
             m.uploadFile(QUrl::fromLocalFile(m_local.filePath(QStringLiteral("none"))), writer(),
                          destinationURL(writer(), QStringLiteral("a")));
         },
         std::nullopt},
        {"upload of a folder",
         [&](FTPManager &m) { m.uploadFile(QUrl::fromLocalFile(m_local.path()), writer(), destinationURL(writer(), QStringLiteral("a"))); },
         std::nullopt},
        {"line break in the remote name",
         [&](FTPManager &m) { m.uploadFile(file, writer(), destinationURL(writer(), injected)); }, unreachable},
        {"line break in the folder", [&](FTPManager &m) { m.uploadFile(file, writer(injected), destinationURL(writer(), QStringLiteral("a"))); },
         unreachable},
        {"line break in the password",
         [&](FTPManager &m) {
             // The real password comes first, so the login would succeed and the DELE would take
             // effect if the line break were sent.
             m.uploadFile(file, withPassword(QLatin1String(QRXFTPTestServer::writerPassword) + QStringLiteral("\r\nDELE ") + victim),
                          destinationURL(writer(), QStringLiteral("a")));
         },
         denied},
        {"NUL in the user name",
         [&](FTPManager &m) {
             m.contentsOfServer(serverFor(QString(), QStringLiteral("writer") + QChar(0), QStringLiteral("p")));
         },
         denied},
        {"line break in a new folder's name", [&](FTPManager &m) { m.createNewFolder(injected, writer()); }, std::nullopt},
        {"empty new folder name", [&](FTPManager &m) { m.createNewFolder(QString(), writer()); }, std::nullopt},
        {"listing without server", [&](FTPManager &m) { m.contentsOfServer(FTPServerPtr()); },
         QStringLiteral("Error initializing Server")},
        {"login test with a line break in the password",
         [&](FTPManager &m) { m.checkLogin(withPassword(QStringLiteral("a\nQUIT"))); }, denied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        c.start(m_manager);
        const std::vector<Report> reports = delegate->reports(); // at once: before any event is processed
        // Must stop the case on a mismatch, since front() of an empty list is undefined.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reasonOf(reports.front().outcome), c.reason);
    }
    // Gives a command that was sent by mistake time to act on the server before the file is looked
    // for.
    test::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(QFile::exists(remotePath(victim)));
}

TEST_F(FTPManagerTest, CreateNewFolderMakesOneLevel)
{
    ASSERT_TRUE(QDir(s_server->root()).mkpath(QStringLiteral("folders/already")));
    struct Case
    {
        const char *name;
        FTPServerPtr server;
        const char *folder;
        bool result;
    };
    // A folder that already exists counts as success. "no/such" asks for two levels, and since
    // "no" is not there, nothing is made.
    const Case cases[] = {
        {"new folder", writer(QStringLiteral("folders")), "new one", true},
        {"existing folder", writer(QStringLiteral("folders")), "already", true},
        {"missing parent", writer(QStringLiteral("folders")), "no/such", false},
        {"read-only user", serverFor(QStringLiteral("folders"), QLatin1String(QRXFTPTestServer::readerName),
                                     QLatin1String(QRXFTPTestServer::readerPassword)),
         "reader's", false},
        {"wrong password", serverFor(QStringLiteral("folders"), QLatin1String(QRXFTPTestServer::writerName),
                                     QStringLiteral("wrong")),
         "refused", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        m_manager.createNewFolder(QString::fromUtf8(c.folder), c.server);
        const std::optional<Report> report = delegate->waitForOnlyReport();
        ASSERT_TRUE(report.has_value());
        expectBareOutcome(report->outcome, c.result);
        // Looks at the disk as well as at the report: on success the folder must be there, on
        // failure it must not.
        EXPECT_EQ(QFileInfo(remotePath(QStringLiteral("folders/") + QString::fromUtf8(c.folder))).isDir(), c.result);
    }
}

TEST_F(FTPManagerTest, ListingGivesTheFolderEntries)
{
    QDir root(s_server->root());
    ASSERT_TRUE(root.mkpath(QStringLiteral("listing/sub folder")));
    // One plain name and one with a space and non-ASCII characters, so both the splitting of the
    // line and the decoding of its name are tested against a real server.
    const std::pair<QString, QByteArray> files[] = {{QStringLiteral("a.txt"), "abc"},
                                                    {QStringLiteral("caf\u00e9 \u65e5.png"), randomBytes(40000)}};
    for (const auto &[name, contents] : files) {
        QFile file(remotePath(QStringLiteral("listing/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    m_manager.contentsOfServer(writer(QStringLiteral("listing")));
    std::optional<Report> report = m_delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->outcome.ok()) << describe(report->outcome);
    // Keyed by name because the order in which the server lists a folder is not part of the check.
    QMap<QString, std::pair<int, qint64>> entries;
    for (const QVariant &value : report->outcome.value()) {
        const QVariantMap entry = value.toMap();
        entries.insert(entry.value(QLatin1String(kCFFTPResourceName)).toString(),
                       {entry.value(QLatin1String(kCFFTPResourceType)).toInt(),
                        entry.value(QLatin1String(kCFFTPResourceSize)).toLongLong()});
    }
    // Three and no more, so "." and ".." must not appear as entries.
    EXPECT_EQ(entries.size(), 3);
    // Only the type is compared, since the size shown for a folder depends on the file system.
    EXPECT_EQ(entries.value(QStringLiteral("sub folder")).first, 4);
    EXPECT_EQ(entries.value(QStringLiteral("a.txt")), std::make_pair(8, qint64(3)));
    EXPECT_EQ(entries.value(QStringLiteral("caf\u00e9 \u65e5.png")), std::make_pair(8, qint64(40000)));

    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager.setDelegate(delegate);
    m_manager.contentsOfServer(writer(QStringLiteral("no such folder")));
    report = delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    // A listing that fails on a missing folder is reported as a failure without a reason, unlike a
    // refused upload.
    EXPECT_EQ(reasonOf(report->outcome), std::nullopt);
}

// A slow server lets the upload be watched and stopped: the progress dictionary follows the
// bytes, and abort ends the upload with exactly one report, a cancellation.
TEST_F(FTPManagerTest, AbortDuringThrottledUploadReportsCancelledOnce)
{
    // The file is 128 times as large as this limit, which leaves enough time to read the progress
    // and abort before the upload can finish.
    QRXFTPTestServer slow({.readLimit = 64 * 1024});
    ASSERT_TRUE(slow.start()) << slow.errorOutput().toStdString();
    const qsizetype size = 8 * 1024 * 1024;
    const FTPServerPtr server = serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName),
                                          QLatin1String(QRXFTPTestServer::writerPassword), &slow);

    m_manager.uploadFile(localFile(QStringLiteral("slow.bin"), randomBytes(size)), server,
                         destinationURL(server, QStringLiteral("slow.bin")));

    std::optional<QVariantMap> progress;
    // Waiting for a dictionary alone is not enough: it may be there before any bytes are counted,
    // and the checks below need a processed size above 0.
    ASSERT_TRUE(test::waitUntil([&] {
        progress = m_manager.getUploadProgress();
        return progress && progress->value(QLatin1String(FTPProgressFileSizeProcessedKey)).toULongLong() > 0;
    }, 10000));
    const quint64 processed = progress->value(QLatin1String(FTPProgressFileSizeProcessedKey)).toULongLong();
    EXPECT_EQ(progress->value(QLatin1String(FTPProgressFileSizeKey)).toULongLong(), quint64(size));
    EXPECT_LT(processed, quint64(size));
    EXPECT_GT(progress->value(QLatin1String(FTPProgressBytesProcessedKey)).toULongLong(), 0u);
    // This value stays within one upload buffer however much of the file has gone; the running
    // total is under the other key.
    EXPECT_LE(progress->value(QLatin1String(FTPProgressBytesProcessedKey)).toULongLong(), quint64(FTPManager::bufferSize));
    // A fraction from 0 to 1, not a percentage. Both sides come from the same dictionary, so bytes
    // sent in the meantime do not disturb the comparison.
    EXPECT_FLOAT_EQ(progress->value(QLatin1String(FTPProgressProgressKey)).toFloat(), float(processed) / float(size));
    EXPECT_EQ(m_delegate->count(), 0u);

    m_manager.abort();

    const std::optional<Report> report = m_delegate->waitForOnlyReport(5000);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->outcome.cancelled()) << describe(report->outcome);
    EXPECT_FALSE(m_manager.getUploadProgress().has_value());
    // Waits again, beyond the pause inside waitForOnlyReport, for a late second report such as a
    // failure caused by the broken connection.
    test::waitUntil([] { return false; }, 500);
    EXPECT_EQ(m_delegate->count(), 1u);
}

// A manager that goes while an upload runs stops it and waits for its worker, promptly, wherever
// the upload waits: for a slow server to take the data, or for the server's goodbye after the file
// has arrived. When the destructor returns the worker is gone, and nothing is reported afterwards.
TEST_F(FTPManagerTest, DestroyedDuringAnUploadStopsItAndWaitsForItsWorker)
{
    struct Case
    {
        const char *name;
        QRXFTPTestServer::Options options;
        qsizetype size;
        // Chooses the moment of destruction: true waits until the whole file is on the server's
        // disk, false only until the manager shows progress.
        bool waitForArrival;   // else: for the first bytes to be sent
    };
    const Case cases[] = {
        {"throttled data", {.readLimit = 64 * 1024}, 8 * 1024 * 1024, false},
        {"no goodbye", {.ignoresQuit = true}, 100000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRXFTPTestServer server(c.options);
        ASSERT_TRUE(server.start()) << server.errorOutput().toStdString();
        const FTPServerPtr ftpServer = serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName),
                                                 QLatin1String(QRXFTPTestServer::writerPassword), &server);
        const QUrl file = localFile(QStringLiteral("going.bin"), randomBytes(c.size));
        const QString arrived = server.root() + QStringLiteral("/going.bin");
        auto delegate = std::make_shared<RecordingDelegate>();
        // Counted after the server has started and before the manager exists, so a higher number
        // later comes from the manager's worker.
        const int threadsBefore = threadCount();
        auto manager = std::make_unique<FTPManager>(delegate);

        manager->uploadFile(file, ftpServer, destinationURL(ftpServer, QStringLiteral("going.bin")));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // In the second case the file is complete on disk while the upload is still open,
                // because the server does not answer the closing QUIT.
                return c.waitForArrival ? QFileInfo(arrived).size() == c.size : manager->getUploadProgress().has_value();
            },
            10000));
        // Lets the upload settle into the wait that is to be interrupted. The two checks that
        // follow confirm that the worker still runs and has reported nothing.
        test::waitUntil([] { return false; }, 200);
        EXPECT_GT(threadCount(), threadsBefore);
        EXPECT_EQ(delegate->count(), 0u);

        QElapsedTimer timer;
        timer.start();
        // Destroyed explicitly so that the time it takes can be measured.
        manager.reset();
        EXPECT_LT(timer.elapsed(), 2000);
        // Compared without waiting: the destructor itself has to wait for the worker, so the
        // thread must already be gone here.
        EXPECT_EQ(threadCount(), threadsBefore);
        test::waitUntil([] { return false; }, 500);
        EXPECT_EQ(delegate->count(), 0u);
    }
}

// The last owner of a manager may let go inside the report, on the manager's own worker (as a share
// handler that owns its manager does): the manager goes there, and its worker ends by itself.
TEST_F(FTPManagerTest, MayGoOnItsOwnWorker)
{
    // Outlives the delegate, which shares ownership of it with the test. The fields are atomic
    // because the worker writes them while the test's thread reads them.
    struct Record
    {
        std::atomic<bool> succeeded{false};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> destroyedOnMainThread{false};
    };
    // Owns its manager, and is owned only by itself while the upload runs.
    class OwningDelegate : public FTPDelegate
    {
    public:
        explicit OwningDelegate(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
        ~OwningDelegate() override
        {
            // Goes first, so that "destroyed" is set only after the manager's destructor has
            // returned, and the test sees no half-finished state.
            manager.reset();
            m_record->destroyedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            m_record->destroyed = true;
        }
        void requestDidFinish(const FTPOutcome &outcome) override
        {
            // Must come before self.reset(), which may release the last owner and destroy this
            // object together with its m_record.
            m_record->succeeded = outcome.ok();
            self.reset();
        }
        std::unique_ptr<FTPManager> manager;
        // A deliberate cycle: it keeps the delegate, and through it the manager, alive after the
        // test has let go. Only the report breaks it.
        std::shared_ptr<OwningDelegate> self;

    private:
        std::shared_ptr<Record> m_record;
    };

    const auto record = std::make_shared<Record>();
    const QUrl file = localFile(QStringLiteral("owned.bin"), randomBytes(100000));
    const FTPServerPtr server = writer();
    const int threadsBefore = threadCount();
    {
        auto owner = std::make_shared<OwningDelegate>(record);
        // The delegate has to exist before the manager that is given it, so the manager is filled
        // in afterwards.
        owner->manager = std::make_unique<FTPManager>(owner);
        owner->self = owner;
        owner->manager->uploadFile(file, server, destinationURL(server, QStringLiteral("owned.bin")));
    }
    ASSERT_TRUE(test::waitUntil([&] { return record->destroyed.load(); }, 20000));
    EXPECT_TRUE(record->succeeded);
    EXPECT_FALSE(record->destroyedOnMainThread);
    // A thread cannot wait for its own end, so the worker is still finishing when the manager is
    // gone. The count is therefore awaited here, not compared at once as in the test before.
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() == threadsBefore; }, 5000));
}

// The login test, with its answer on the main thread: accepted (on IPv4 and IPv6), refused, a
// port nobody listens on, and a server that accepts the connection but never speaks.
struct LoginCase
{
    const char *name;
    // Where the login goes. SilentServer and ClosedPort keep the shared server's address and
    // replace only the port.
    enum Endpoint { Server, IPv6Server, SilentServer, ClosedPort } endpoint;
    const char *user;
    const char *password;
    bool result;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of as raw bytes.
void PrintTo(const LoginCase &c, std::ostream *os)
{
    *os << c.name;
}

class FTPLoginTest : public FTPManagerTest, public testing::WithParamInterface<LoginCase>
{
};

TEST_P(FTPLoginTest, AnswersOnTheMainThread)
{
    const LoginCase &c = GetParam();
    // Declared outside the switch so that it lives until the login has been answered, but started
    // only for the case that needs it.
    std::optional<QRXFTPTestServer> ipv6;
    // The system completes connections to a listening socket by itself, so the client gets through
    // although nothing here ever sends a greeting.
    QTcpServer silent;
    const QRXFTPTestServer *server = s_server;
    // Left empty when the chosen server's own port is to be used.
    std::optional<quint16> port;
    switch (c.endpoint) {
    case LoginCase::Server:
        break;
    case LoginCase::IPv6Server:
        if (!QRXFTPTestServer::hasIPv6Loopback())
            GTEST_SKIP() << "this machine has no ::1";
        ipv6.emplace(QRXFTPTestServer::Options{.ipv6 = true});
        ASSERT_TRUE(ipv6->start()) << ipv6->errorOutput().toStdString();
        server = &*ipv6;
        break;
    case LoginCase::SilentServer:
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
        break;
    // The braces limit the life of the listener, so its destructor has closed the port before the
    // login starts.
    case LoginCase::ClosedPort: {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
        break;   // closed as it goes: nobody listens there now
    }
    }
    const FTPServerPtr ftpServer = serverFor(QString(), QLatin1String(c.user), QLatin1String(c.password), server);
    if (port)
        ftpServer->setPort(*port);

    m_manager.checkLogin(ftpServer);
    EXPECT_EQ(m_delegate->count(), 0u); // never answered inside the call
    // Also the time limit for the silent server: the manager has to give up on it by itself within
    // 10 seconds.
    const std::optional<Report> report = m_delegate->waitForOnlyReport(10000);
    ASSERT_TRUE(report.has_value());
    expectBareOutcome(report->outcome, c.result);
    // Holds for refusals and for a server that does not answer, as well as for an accepted login.
    EXPECT_TRUE(report->onMainThread);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and use only letters, digits and underscores. The read-only user is accepted because the check
// is about logging in, not about the right to write.
INSTANTIATE_TEST_SUITE_P(
    Cases, FTPLoginTest,
    testing::Values(LoginCase{"Accepted", LoginCase::Server, QRXFTPTestServer::writerName, QRXFTPTestServer::writerPassword, true},
                    LoginCase{"ReadOnlyUserAccepted", LoginCase::Server, QRXFTPTestServer::readerName,
                              QRXFTPTestServer::readerPassword, true},
                    LoginCase{"AcceptedOnIPv6", LoginCase::IPv6Server, QRXFTPTestServer::writerName,
                              QRXFTPTestServer::writerPassword, true},
                    LoginCase{"WrongPassword", LoginCase::Server, QRXFTPTestServer::writerName, "wrong", false},
                    LoginCase{"UnknownUser", LoginCase::Server, "nobody", "x", false},
                    LoginCase{"PortNobodyListensOn", LoginCase::ClosedPort, QRXFTPTestServer::writerName,
                              QRXFTPTestServer::writerPassword, false},
                    LoginCase{"SilentServer", LoginCase::SilentServer, QRXFTPTestServer::writerName,
                              QRXFTPTestServer::writerPassword, false}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
