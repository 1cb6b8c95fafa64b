#include <QRXSharingPlugins/FTP/FTPListingParser.h>
#include <QRXSharingPlugins/FTP/FTPManager.h>
#include <QRXSharingPlugins/FTP/FTPManagerStringAdditions.h>

#include <QCoreApplication>
#include <QDir>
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

#include <mutex>

using namespace qrx;
using qrx::test::QRXFTPTestServer;

namespace {

const QString kGeneralFailure = QStringLiteral(
    "Failed to write file. Server returned an error, which could be caused by invalid credentials or an invalid "
    "directory.  Make sure you aren't creating nested directories.");

struct Report
{
    bool result = false;
    std::optional<QVariantList> data;
    bool onMainThread = false;
};

class RecordingDelegate : public FTPDelegate
{
public:
    void requestDidFinishWithResult(bool result, const std::optional<QVariantList> &data) override
    {
        std::lock_guard locker(m_mutex);
        m_reports.push_back({result, data, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }

    std::vector<Report> reports() const
    {
        std::lock_guard locker(m_mutex);
        return m_reports;
    }
    size_t count() const { return reports().size(); }

    // The only report, once it has come (and nothing else came in a short while after it).
    std::optional<Report> waitForOnlyReport(int timeoutMs = 20000) const
    {
        if (!test::waitUntil([this] { return count() > 0; }, timeoutMs))
            return std::nullopt;
        test::waitUntil([] { return false; }, 200);
        const std::vector<Report> all = reports();
        if (all.size() != 1)
            return std::nullopt;
        return all.front();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(quint32(size) + 7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FTPManagerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Proxy settings that lead nowhere: loopback transfers must not go through them.
        qputenv("ftp_proxy", "http://127.0.0.1:9");
        qputenv("all_proxy", "http://127.0.0.1:9");
        s_server = new QRXFTPTestServer;
        ASSERT_TRUE(s_server->start()) << s_server->errorOutput().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        qunsetenv("ftp_proxy");
        qunsetenv("all_proxy");
    }

    void SetUp() override { ASSERT_TRUE(s_server && s_server->isRunning()); }

    static FTPServerPtr writer(const QString &folder = {})
    {
        return serverFor(folder, QLatin1String(QRXFTPTestServer::writerName),
                         QLatin1String(QRXFTPTestServer::writerPassword));
    }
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
        url.setPath(url.path(QUrl::FullyDecoded) + remoteName, QUrl::DecodedMode);
        return url;
    }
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
    FTPManager m_manager{m_delegate};
};

QRXFTPTestServer *FTPManagerTest::s_server = nullptr;

// Every size around the transfer buffer arrives byte for byte; the folder is created first, and
// names that mean something in URLs (";type=", "%", "#") arrive as they are.
TEST_F(FTPManagerTest, UploadArrivesByteForByte)
{
    struct Case
    {
        qsizetype size;
        const char *remoteName;
    };
    const Case cases[] = {{0, "empty.bin"},
                          {1, "one.bin"},
                          {32768, "buffer;type=a"},
                          {32769, "buffer plus one %41#.bin"},
                          {1024 * 1024 + 1, "caf\xc3\xa9 big.bin"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remoteName);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        const QByteArray contents = randomBytes(c.size);
        const QString remoteName = QString::fromUtf8(c.remoteName);
        const FTPServerPtr server = writer(QStringLiteral("uploads"));
        const QUrl destination = destinationURL(server, remoteName);

        m_manager.uploadFile(localFile(QStringLiteral("local.bin"), contents), server, destination);

        const std::optional<Report> report = delegate->waitForOnlyReport();
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(report->result);
        EXPECT_EQ(report->data, (QVariantList{destination}));
        EXPECT_EQ(readFile(remotePath(QStringLiteral("uploads/") + remoteName)), contents);
        EXPECT_FALSE(m_manager.getUploadProgress().has_value());
    }
}

// Where the file goes decides the outcome: an existing folder is fine, a missing parent folder,
// a wrong password and a user without write permission are failures carrying the server's code.
TEST_F(FTPManagerTest, UploadOutcomeDependsOnFolderAndAccount)
{
    ASSERT_TRUE(QDir(s_server->root()).mkpath(QStringLiteral("existing")));
    struct Case
    {
        const char *name;
        FTPServerPtr server;
        bool result;
        const char *code; // the FTP reply code at the end of the message
    };
    const Case cases[] = {
        {"existing folder", writer(QStringLiteral("existing")), true, nullptr},
        {"missing parent", writer(QStringLiteral("missing/child")), false, "550"},
        {"wrong password", serverFor(QStringLiteral("existing"), QLatin1String(QRXFTPTestServer::writerName),
                                     QStringLiteral("wrong")),
         false, "530"},
        {"read-only user", serverFor(QString(), QLatin1String(QRXFTPTestServer::readerName),
                                     QLatin1String(QRXFTPTestServer::readerPassword)),
         false, "550"},
    };
    const QByteArray contents = randomBytes(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        const QString remoteName = QStringLiteral("outcome-%1.bin").arg(QString::fromLatin1(c.code ? c.code : "ok"));
        const QUrl destination = destinationURL(c.server, remoteName);

        m_manager.uploadFile(localFile(QStringLiteral("outcome.bin"), contents), c.server, destination);

        const std::optional<Report> report = delegate->waitForOnlyReport();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->result, c.result);
        const QString folder = c.server->destination()->section(QLatin1Char('/'), 1);
        if (c.result) {
            EXPECT_EQ(report->data, (QVariantList{destination}));
            EXPECT_EQ(readFile(remotePath(folder + QLatin1Char('/') + remoteName)), contents);
        } else {
            EXPECT_EQ(report->data,
                      (QVariantList{kGeneralFailure + QStringLiteral("\n\nFTP error code: ") + QLatin1String(c.code)}));
            EXPECT_FALSE(QFile::exists(remotePath(folder + QLatin1Char('/') + remoteName)));
        }
    }
    EXPECT_FALSE(QFile::exists(remotePath(QStringLiteral("missing"))));
}

// A failure whose own message is empty (the local file cannot be read) reports no message, not
// the message of the failure before it.
TEST_F(FTPManagerTest, FailureNeverCarriesAnEarlierMessage)
{
    const QUrl file = localFile(QStringLiteral("earlier.bin"), randomBytes(10));
    const FTPServerPtr wrongPassword = serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName), QStringLiteral("x"));
    m_manager.uploadFile(file, wrongPassword, destinationURL(wrongPassword, QStringLiteral("earlier.bin")));
    std::optional<Report> report = m_delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->data->size(), 1);

    // Our own memory can be opened but not read from its start.
    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager.setDelegate(delegate);
    const FTPServerPtr server = writer();
    m_manager.uploadFile(QUrl::fromLocalFile(QStringLiteral("/proc/self/mem")), server,
                         destinationURL(server, QStringLiteral("unreadable.bin")));
    report = delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->result);
    EXPECT_EQ(report->data, QVariantList{});
}

// Refusals come at once, on the calling thread, before anything reaches the server; line breaks
// in any value that would be sent on the control connection are among them.
TEST_F(FTPManagerTest, RefusalsComeAtOnceAndSendNothing)
{
    const QString victim = QStringLiteral("victim.txt");
    QFile victimFile(remotePath(victim));
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    victimFile.close();
    const QUrl file = localFile(QStringLiteral("refused.bin"), "data");
    const QString denied = FTPManager::localized_ServerDenied();
    const QString unreachable = QStringLiteral("The FTP destination could not be reached.");
    const QString injected = QStringLiteral("x\r\nDELE ") + victim;

    const auto withPassword = [&](const QString &password) {
        return serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName), password);
    };
    FTPServerPtr noPassword = writer();
    noPassword->setPassword(std::nullopt);
    FTPServerPtr noPort = writer();
    noPort->setPort(0);
    FTPServerPtr beyondPorts = writer();
    beyondPorts->setPort(65536);
    const QString pipe = m_local.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case
    {
        const char *name;
        std::function<void(FTPManager &)> start;
        std::optional<QVariantList> data;
    };
    const Case cases[] = {
        {"upload without password",
         [&](FTPManager &m) { m.uploadFile(file, noPassword, destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{QStringLiteral("Please enter a password. Go to Preferences > Sharing > FTP to configure.")}},
        {"upload with port 0", [&](FTPManager &m) { m.uploadFile(file, noPort, destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure.")}},
        {"upload with port 65536",
         [&](FTPManager &m) { m.uploadFile(file, beyondPorts, destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure.")}},
        {"upload of a named pipe",
         [&](FTPManager &m) { m.uploadFile(QUrl::fromLocalFile(pipe), writer(), destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{QStringLiteral("The file \u201Cpipe.png\u201D couldn\u2019t be opened. It is a named pipe, not a regular file.")}},
        {"upload of a missing file",
         [&](FTPManager &m) {
             m.uploadFile(QUrl::fromLocalFile(m_local.filePath(QStringLiteral("none"))), writer(),
                          destinationURL(writer(), QStringLiteral("a")));
         },
         QVariantList{}},
        {"upload of a folder",
         [&](FTPManager &m) { m.uploadFile(QUrl::fromLocalFile(m_local.path()), writer(), destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{}},
        {"line break in the remote name",
         [&](FTPManager &m) { m.uploadFile(file, writer(), destinationURL(writer(), injected)); },
         QVariantList{unreachable}},
        {"line break in the folder", [&](FTPManager &m) { m.uploadFile(file, writer(injected), destinationURL(writer(), QStringLiteral("a"))); },
         QVariantList{unreachable}},
        {"line break in the password",
         [&](FTPManager &m) {
             m.uploadFile(file, withPassword(QLatin1String(QRXFTPTestServer::writerPassword) + QStringLiteral("\r\nDELE ") + victim),
                          destinationURL(writer(), QStringLiteral("a")));
         },
         QVariantList{denied}},
        {"NUL in the user name",
         [&](FTPManager &m) {
             m.contentsOfServer(serverFor(QString(), QStringLiteral("writer") + QChar(0), QStringLiteral("p")));
         },
         QVariantList{denied}},
        {"line break in a new folder's name", [&](FTPManager &m) { m.createNewFolder(injected, writer()); }, QVariantList{}},
        {"empty new folder name", [&](FTPManager &m) { m.createNewFolder(QString(), writer()); }, QVariantList{}},
        {"listing without server", [&](FTPManager &m) { m.contentsOfServer(FTPServerPtr()); },
         QVariantList{QStringLiteral("Error initializing Server")}},
        {"login test with a line break in the password",
         [&](FTPManager &m) { m.checkLogin(withPassword(QStringLiteral("a\nQUIT"))); }, QVariantList{denied}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        c.start(m_manager);
        const std::vector<Report> reports = delegate->reports(); // at once: before any event is processed
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports.front().result);
        EXPECT_EQ(reports.front().data, c.data);
    }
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
        EXPECT_EQ(report->result, c.result);
        EXPECT_EQ(report->data, std::nullopt);
        EXPECT_EQ(QFileInfo(remotePath(QStringLiteral("folders/") + QString::fromUtf8(c.folder))).isDir(), c.result);
    }
}

TEST_F(FTPManagerTest, ListingGivesTheFolderEntries)
{
    QDir root(s_server->root());
    ASSERT_TRUE(root.mkpath(QStringLiteral("listing/sub folder")));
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
    ASSERT_TRUE(report->result);
    ASSERT_TRUE(report->data.has_value());
    QMap<QString, std::pair<int, qint64>> entries;
    for (const QVariant &value : *report->data) {
        const QVariantMap entry = value.toMap();
        entries.insert(entry.value(QLatin1String(kCFFTPResourceName)).toString(),
                       {entry.value(QLatin1String(kCFFTPResourceType)).toInt(),
                        entry.value(QLatin1String(kCFFTPResourceSize)).toLongLong()});
    }
    EXPECT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.value(QStringLiteral("sub folder")).first, 4);
    EXPECT_EQ(entries.value(QStringLiteral("a.txt")), std::make_pair(8, qint64(3)));
    EXPECT_EQ(entries.value(QStringLiteral("caf\u00e9 \u65e5.png")), std::make_pair(8, qint64(40000)));

    auto delegate = std::make_shared<RecordingDelegate>();
    m_manager.setDelegate(delegate);
    m_manager.contentsOfServer(writer(QStringLiteral("no such folder")));
    report = delegate->waitForOnlyReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->result);
    EXPECT_EQ(report->data, std::nullopt);
}

// A slow server lets the upload be watched and stopped: the progress dictionary follows the
// bytes, and abort ends the upload with exactly one "aborted" report.
TEST_F(FTPManagerTest, AbortDuringThrottledUploadReportsAbortedOnce)
{
    QRXFTPTestServer slow({.readLimit = 64 * 1024});
    ASSERT_TRUE(slow.start()) << slow.errorOutput().toStdString();
    const qsizetype size = 8 * 1024 * 1024;
    const FTPServerPtr server = serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName),
                                          QLatin1String(QRXFTPTestServer::writerPassword), &slow);

    m_manager.uploadFile(localFile(QStringLiteral("slow.bin"), randomBytes(size)), server,
                         destinationURL(server, QStringLiteral("slow.bin")));

    std::optional<QVariantMap> progress;
    ASSERT_TRUE(test::waitUntil([&] {
        progress = m_manager.getUploadProgress();
        return progress && progress->value(QLatin1String(FTPProgressFileSizeProcessedKey)).toULongLong() > 0;
    }, 10000));
    const quint64 processed = progress->value(QLatin1String(FTPProgressFileSizeProcessedKey)).toULongLong();
    EXPECT_EQ(progress->value(QLatin1String(FTPProgressFileSizeKey)).toULongLong(), quint64(size));
    EXPECT_LT(processed, quint64(size));
    EXPECT_GT(progress->value(QLatin1String(FTPProgressBytesProcessedKey)).toULongLong(), 0u);
    EXPECT_LE(progress->value(QLatin1String(FTPProgressBytesProcessedKey)).toULongLong(), quint64(FTPManager::bufferSize));
    EXPECT_FLOAT_EQ(progress->value(QLatin1String(FTPProgressProgressKey)).toFloat(), float(processed) / float(size));
    EXPECT_EQ(m_delegate->count(), 0u);

    m_manager.abort();

    const std::optional<Report> report = m_delegate->waitForOnlyReport(5000);
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->result);
    EXPECT_EQ(report->data, (QVariantList{QLatin1String(FMStreamFailureReasonAborted)}));
    EXPECT_FALSE(m_manager.getUploadProgress().has_value());
    test::waitUntil([] { return false; }, 500);
    EXPECT_EQ(m_delegate->count(), 1u);
}

// The login test answers on the main thread: accepted, refused, and a server that accepts the
// connection but never speaks.
TEST_F(FTPManagerTest, LoginTestAcceptsRefusesAndGivesUpOnSilence)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    FTPServerPtr silentServer = writer();
    silentServer->setPort(silent.serverPort());

    struct Case
    {
        const char *name;
        FTPServerPtr server;
        bool result;
    };
    const Case cases[] = {
        {"accepted", writer(), true},
        {"read-only user accepted", serverFor(QString(), QLatin1String(QRXFTPTestServer::readerName),
                                              QLatin1String(QRXFTPTestServer::readerPassword)),
         true},
        {"wrong password", serverFor(QString(), QLatin1String(QRXFTPTestServer::writerName), QStringLiteral("wrong")), false},
        {"unknown user", serverFor(QString(), QStringLiteral("nobody"), QStringLiteral("x")), false},
        {"silent server", silentServer, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        m_manager.setDelegate(delegate);
        m_manager.checkLogin(c.server);
        EXPECT_EQ(delegate->count(), 0u); // never answered inside the call
        const std::optional<Report> report = delegate->waitForOnlyReport(10000);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->result, c.result);
        EXPECT_EQ(report->data, std::nullopt);
        EXPECT_TRUE(report->onMainThread);
    }
}

} // namespace
