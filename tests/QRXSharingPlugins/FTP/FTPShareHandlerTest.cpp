/*
 * Checks how an FTP share handler turns a profile and a capture into a remote URL, an upload and a
 * clipboard link. One group of tests builds a handler, asks it for names and URLs and calls the
 * clipboard step directly, with no transfer. The other gets its handler from the output manager,
 * uploads to a loopback server, waits for the single outcome on a recording delegate, and then
 * compares the server's folder and the clipboard. The clipboard, the time zone and the main server
 * outlive a single test, so the clipboard is set to a known text before it is examined.
 */
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/FTP/FTPProfile.h>
#include <QRXSharingPlugins/FTP/FTPShareHandler.h>

#include <tests/support/QRXFTPTestServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace qrx;
using qrx::test::QRXFTPTestServer;
using qrx::test::QRXMemoryKeyChainBackend;
using qrx::test::QRXTestProgressDelegate;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

const QString kIdentifier = QStringLiteral("com.velmarine.shareplugin.FTP");
const QString kService = QStringLiteral("Velmarine FTP Output");
// Put on the clipboard beforehand, so that a handler that writes nothing can be told from one that
// writes an empty or wrong link.
const QString kSentinel = QStringLiteral("clipboard before the share");

// Gives the lowercase hex digest expected for [filehash]. The tests pass it the capture's name
// without its extension, not the file's contents.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// A failed assertion returns from this helper only; the calling test goes on and fails later, when
// the capture cannot be read. The assertion also requires the return type to be void.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The marker for a file that cannot be opened keeps a missing upload distinct from one that
// arrived empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Only the path is recorded, so the file need not exist; the tests of names and links rely on
// this.
QRXCaptureInfoPtr captureAt(const QString &path)
{
    auto capture = std::make_shared<QRXSharingCaptureInfo>();
    capture->setFileURL(QUrl::fromLocalFile(path));
    return capture;
}

// A handler set up for a capture and a profile, without sharing.
std::shared_ptr<FTPShareHandler> handlerFor(const std::shared_ptr<FTPProfile> &profile, const QString &capturePath)
{
    auto handler = std::make_shared<FTPShareHandler>();
    handler->setFtpProfile(profile);
    handler->setCaptureInfo(captureAt(capturePath));
    return handler;
}

// Pins local time to UTC, so that the [date] placeholder expands to the same digits on every
// machine.
class UtcClock : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        // The C library may keep the zone it has already read, so it must be told to read TZ
        // again. The setting holds for the whole process, not just this suite.
        tzset();
    }
    // 2024-05-06 07:08:09 local time.
    const QDateTime uploadDate{QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc()};
};

using FTPCustomCodeTest = UtcClock;

// The custom code names the remote file (its last path component) and is the link of option 3.
TEST_F(FTPCustomCodeTest, PlaceholdersExpandAndTheExtensionIsKept)
{
    // The expansion of uploadDate: date and time joined by an underscore, with hyphens in place of
    // colons.
    const QString date = QStringLiteral("2024-05-06_07-08-09");
    struct Case
    {
        const char *capture;
        std::optional<QString> pattern;
        // The whole expanded code, including any folders or host in the pattern.
        QString code;
        // What follows the last slash of the code: "shot/shot.png" is uploaded as "shot.png".
        QString remoteName;
    };
    // The capture's extension is appended unless the code already ends with it: "[date].png" stays
    // as it is for shot.png, while "[filename]-[date].jpg" becomes
    // "shot-2024-05-06_07-08-09.jpg.png". The name put in for [filename] is not searched for
    // [filename] again, so "a[filename].png" comes out unchanged.
    const Case cases[] = {
        {"shot.png", QStringLiteral("[date].png"), date + QStringLiteral(".png"), date + QStringLiteral(".png")},
        {"shot.png", QStringLiteral("http://files.example.org/[filehash]"),
         QStringLiteral("http://files.example.org/") + md5(QStringLiteral("shot")) + QStringLiteral(".png"),
         md5(QStringLiteral("shot")) + QStringLiteral(".png")},
        {"shot.png", QStringLiteral("[filename]-[date].jpg"), QStringLiteral("shot-") + date + QStringLiteral(".jpg.png"),
         QStringLiteral("shot-") + date + QStringLiteral(".jpg.png")},
        {"shot.png", QStringLiteral("[filename]/[filename]"), QStringLiteral("shot/shot.png"), QStringLiteral("shot.png")},
        {"shot.final.png", QStringLiteral("[filename]"), QStringLiteral("shot.final.png"), QStringLiteral("shot.final.png")},
        // A set but empty pattern gives just the extension.
        {"shot.png", QString(QLatin1String("")), QStringLiteral(".png"), QStringLiteral(".png")},
        // Placeholder texts inside the file name are expanded by the later steps.
        {"[date].png", QStringLiteral("[filename]"), date + QStringLiteral(".png"), date + QStringLiteral(".png")},
        {"a[filename].png", QStringLiteral("[filename]"), QStringLiteral("a[filename].png"),
         QStringLiteral("a[filename].png")},
        // A capture without an extension gets none appended.
        {"shot", QStringLiteral("[date].png"), date + QStringLiteral(".png"), date + QStringLiteral(".png")},
    };
    // Supplies absolute paths only. No capture is written here, so the expansion, [filehash]
    // included, has to work without reading the file.
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capture + (" / " + c.pattern.value_or(QStringLiteral("<none>"))).toStdString());
        auto profile = std::make_shared<FTPProfile>();
        profile->setHost(QStringLiteral("example.org"));
        // The pattern names the remote file under this option; the link cases further down set a
        // code with options 0, 1, 2 and 7 as well, and the capture's own name is used there.
        profile->setClipboardOption(FTPProfile::CustomCodeLink);
        profile->setCustomCode(c.pattern);
        const auto handler = handlerFor(profile, folder.filePath(QString::fromUtf8(c.capture)));
        // Has to come before the first expansion, which would otherwise fix the current time as
        // the date.
        handler->setUploadDate(uploadDate);
        const QUrl file = handler->captureInfo()->fileURL();
        EXPECT_EQ(handler->customCodeFilename(file), c.code);
        // The profile has no path, so the remote name sits directly under the server's root.
        EXPECT_EQ(handler->destinationURL().path(), QLatin1Char('/') + c.remoteName);
    }
}

// An unset pattern differs from an empty one, which yields just the extension. Here the code is
// the local file's URL, and the remote name falls back to the capture's name.
TEST_F(FTPCustomCodeTest, WithoutAPatternTheLocalFileNamesTheUploadAndItsURLIsTheCode)
{
    QTemporaryDir folder;
    auto profile = std::make_shared<FTPProfile>();
    profile->setHost(QStringLiteral("example.org"));
    profile->setClipboardOption(FTPProfile::CustomCodeLink);
    const auto handler = handlerFor(profile, folder.filePath(QStringLiteral("Screen Shot.png")));
    const QUrl file = handler->captureInfo()->fileURL();
    EXPECT_EQ(handler->customCodeFilename(file), file.toString(QUrl::FullyEncoded));
    EXPECT_EQ(handler->destinationURL().toString(QUrl::FullyEncoded), QStringLiteral("ftp://example.org/Screen%20Shot.png"));
    // With no [date] to expand, neither call above has had a reason to fix a date.
    EXPECT_FALSE(handler->uploadDate());
}

// The remote name and the link come from separate expansions. If each read the clock, a share
// crossing a second boundary would link to a name that does not exist on the server.
TEST_F(FTPCustomCodeTest, TheDateIsFixedByItsFirstUse)
{
    auto profile = std::make_shared<FTPProfile>();
    profile->setCustomCode(QStringLiteral("[date]"));
    const auto handler = handlerFor(profile, QStringLiteral("/tmp/shot.png"));
    // The second of slack admits a date cut to whole seconds: taken at 10.9 s and held as 10 s, it
    // would fall before an exact bound.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString first = handler->customCodeFilename(handler->captureInfo()->fileURL());
    ASSERT_TRUE(handler->uploadDate());
    EXPECT_GE(*handler->uploadDate(), before);
    // The condition never holds, so this waits the full 1.1 s. The expanded date counts whole
    // seconds, so a date read anew would now give a different text.
    test::waitUntil([] { return false; }, 1100);
    EXPECT_EQ(handler->customCodeFilename(handler->captureInfo()->fileURL()), first);
}

// The remote URL and the link each clipboard option puts on the clipboard, at the default port and
// at another one.
TEST(FTPLinkTest, ClipboardOptionsGiveTheirLinks)
{
    struct Case
    {
        // Unset and 21 both give a URL without a port; 2121 is written out.
        std::optional<qint64> port;
        std::optional<QString> path;
        // The raw number rather than the enumeration, so that an unknown value such as 7 can be
        // tried; it copies nothing.
        qint64 option;
        const char *capture;
        const char *destination;
        std::optional<QString> link;   // none: the clipboard keeps what it had
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("pub"), 0, "shot.png", "ftp://example.org/pub/shot.png", std::nullopt},
        {std::nullopt, QStringLiteral("pub"), 1, "shot.png", "ftp://example.org/pub/shot.png",
         QStringLiteral("ftp://example.org/pub/shot.png")},
        {21, QStringLiteral("pub"), 2, "shot.png", "ftp://example.org/pub/shot.png",
         QStringLiteral("http://example.org/pub/shot.png")},
        {21, QStringLiteral("pub"), 3, "shot.png", "ftp://example.org/pub/2024.png", QStringLiteral("i/2024.png")},
        {2121, QStringLiteral("pub"), 0, "shot.png", "ftp://example.org:2121/pub/shot.png", std::nullopt},
        {2121, QStringLiteral("pub"), 1, "shot.png", "ftp://example.org:2121/pub/shot.png",
         QStringLiteral("ftp://example.org:2121/pub/shot.png")},
        {2121, QStringLiteral("pub"), 2, "shot.png", "ftp://example.org:2121/pub/shot.png",
         QStringLiteral("http://example.org:2121/pub/shot.png")},
        {2121, QStringLiteral("pub"), 3, "shot.png", "ftp://example.org:2121/pub/2024.png", QStringLiteral("i/2024.png")},
        {2121, QStringLiteral("pub"), 7, "shot.png", "ftp://example.org:2121/pub/shot.png", std::nullopt},
        {std::nullopt, std::nullopt, 1, "shot.png", "ftp://example.org/shot.png",
         QStringLiteral("ftp://example.org/shot.png")},
        {2121, QStringLiteral("my pics"), 2, "Screen Shot #1.png", "ftp://example.org:2121/my%20pics/Screen%20Shot%20%231.png",
         QStringLiteral("http://example.org:2121/my%20pics/Screen%20Shot%20%231.png")},
        // A capture whose name is not UTF-8 is uploaded, and linked, under the bytes of its name.
        {std::nullopt, QStringLiteral("pub"), 2, "bad\xff\xfe 100%.png", "ftp://example.org/pub/bad%FF%FE%20100%25.png",
         QStringLiteral("http://example.org/pub/bad%FF%FE%20100%25.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination + (" option " + std::to_string(c.option)));
        auto profile = std::make_shared<FTPProfile>();
        profile->setHost(QStringLiteral("example.org"));
        profile->setPath(c.path);
        profile->setPort(c.port);
        profile->setClipboardOption(c.option);
        // Set for every option, to show that options other than 3 ignore it.
        profile->setCustomCode(QStringLiteral("i/2024"));
        // The name starts as raw bytes, and decode keeps those that are not UTF-8 recoverable, so
        // they reappear as %FF%FE. QString::fromUtf8 would replace them and lose the name.
        const auto handler = handlerFor(profile, QStringLiteral("/captures/") + QRXFileName::decode(c.capture));
        const QUrl destination = handler->destinationURL();
        EXPECT_EQ(destination.toString(QUrl::FullyEncoded), QLatin1String(c.destination));

        // Reset for each case, or the link of the previous case could pass for one that was not
        // copied.
        QGuiApplication::clipboard()->setText(kSentinel);
        handler->copyURLtoClipboard(destination);
        EXPECT_EQ(clipboardText(), c.link.value_or(kSentinel));
    }
}

// Shares through the output manager against a real FTP server on loopback.
class FTPShareTest : public UtcClock
{
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's one of the same name, so the time zone is set only
        // if it is called here.
        UtcClock::SetUpTestSuite();
        s_server = new QRXFTPTestServer;
        ASSERT_TRUE(s_server->start()) << s_server->errorOutput().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // A server that failed to start stops each test here, before its body runs.
        ASSERT_TRUE(s_server && s_server->isRunning());
        ASSERT_TRUE(local.isValid());
        QGuiApplication::clipboard()->setText(kSentinel);
    }

    // The server is a parameter so that tests with their own throttled server can use this too.
    // The profile has no guid and leaves the keychain option off, so its password is held in
    // memory.
    static std::shared_ptr<FTPProfile> writerProfile(const QRXFTPTestServer &server, qint64 option = FTPProfile::FTPLink)
    {
        auto profile = std::make_shared<FTPProfile>();
        profile->setHost(QStringLiteral("127.0.0.1"));
        profile->setPath(QStringLiteral("uploads"));
        profile->setPort(server.port());
        profile->setUserName(QLatin1String(QRXFTPTestServer::writerName));
        profile->setPassword(QLatin1String(QRXFTPTestServer::writerPassword));
        profile->setClipboardOption(option);
        return profile;
    }

    // Creates a real file in the test's own temporary folder and returns its path.
    QString capture(const QString &name, const QByteArray &contents)
    {
        const QString path = local.filePath(name);
        writeFile(path, contents);
        return path;
    }

    // Starts a share from a new handler of the output manager, as the host does.
    std::shared_ptr<FTPShareHandler> share(const QString &path, const QRXProfilePtr &profile,
                                           const std::optional<QDateTime> &date = std::nullopt)
    {
        const QRXShareHandlerPtr handler = manager.shareHandlerFor(kIdentifier);
        // The manager hands out the general handler type, while setting the date needs the FTP
        // one. A fatal assertion cannot be used in a function that returns a value, hence the
        // explicit null return.
        auto ftp = std::dynamic_pointer_cast<FTPShareHandler>(handler);
        EXPECT_TRUE(ftp);
        if (!ftp)
            return nullptr;
        // Set before sharing starts, since the remote name and the link both depend on it.
        if (date)
            ftp->setUploadDate(date);
        // Kept in the fixture so that a test can check that the outcome names this very object.
        captureInfo = captureAt(path);
        ftp->shareCapture(captureInfo, delegate, profile);
        return ftp;
    }

    // The one outcome, after which nothing more arrives.
    QRXTestProgressDelegate::Event onlyOutcome()
    {
        EXPECT_TRUE(delegate->waitForOutcome(30000));
        // Waits the full 300 ms, about three progress intervals, to give a second outcome or a
        // late progress report time to show up.
        test::waitUntil([] { return false; }, 300);
        const auto outcomes = delegate->outcomes();
        EXPECT_EQ(outcomes.size(), 1);
        const auto events = delegate->events();
        EXPECT_NE(events.last().kind, Kind::Progress) << "a progress report after the outcome";
        // Progress is never an expected outcome, so after a timeout this substitute makes the
        // caller's comparison fail.
        return outcomes.isEmpty() ? QRXTestProgressDelegate::Event{Kind::Progress, {}, {}, {}, {}} : outcomes.first();
    }

    // The path on disk behind the shared server's upload folder. An empty argument gives the
    // folder itself with a trailing slash.
    static QString remote(const QString &relative) { return s_server->root() + QStringLiteral("/uploads/") + relative; }

    // One server for the whole suite. Its files stay between tests, so the tests that upload to it
    // use different names.
    static QRXFTPTestServer *s_server;
    QTemporaryDir local;
    QRXSharingOutputManager manager;
    std::shared_ptr<QRXTestProgressDelegate> delegate = std::make_shared<QRXTestProgressDelegate>();
    QRXCaptureInfoPtr captureInfo;
};

QRXFTPTestServer *FTPShareTest::s_server = nullptr;

// The password comes from the keychain item of the profile's guid; the file arrives byte for byte
// and its FTP URL is on the clipboard once the success is reported.
TEST_F(FTPShareTest, UploadsWithTheKeychainPasswordAndCopiesTheLink)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    auto stored = writerProfile(*s_server);
    // Serializing leaves the password out, so the rebuilt profile holds none and has to look in
    // the keychain.
    const auto profile = FTPProfile::profileWithDictionary(stored->serializeToDictionary());
    profile->setStorePasswordInKeychain(true);
    profile->setGuid(QStringLiteral("guid-share"));
    // Saved directly under the guid, not through the profile, so that a successful login proves
    // the profile read the item.
    ASSERT_EQ(QRXKeyChain::save(kService, QStringLiteral("guid-share"), QLatin1String(QRXFTPTestServer::writerPassword)),
              QRXKeyChain::StatusSuccess);

    // Running numbers, 108890 bytes in all, make a lost, repeated or misplaced block visible,
    // which a constant fill would hide.
    QByteArray contents;
    for (int i = 0; i < 20000; ++i)
        contents += QByteArray::number(i) + ' ';
    const auto handler = share(capture(QStringLiteral("Screen Shot.png"), contents), profile);

    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Succeeded) << (outcome.error ? outcome.error->localizedFailureReason().toStdString() : "");
    EXPECT_EQ(outcome.message->string(), QStringLiteral("Upload Successful"));
    EXPECT_EQ(outcome.profile, profile);
    EXPECT_EQ(outcome.capture, captureInfo);
    EXPECT_EQ(readAll(remote(QStringLiteral("Screen Shot.png"))), contents);
    // To arg(), %20 is a place marker too, but one call fills only the lowest number, here %1, so
    // the encoded space survives.
    EXPECT_EQ(clipboardText(),
              QStringLiteral("ftp://127.0.0.1:%1/uploads/Screen%20Shot.png").arg(s_server->port()));
    EXPECT_TRUE(captureInfo->uploadURL().isEmpty());   // the link goes only to the clipboard
}

// With the custom code the remote name and the link carry the same date, fixed at the start.
TEST_F(FTPShareTest, CustomCodeNamesTheFileAndIsTheLink)
{
    const auto profile = writerProfile(*s_server, FTPProfile::CustomCodeLink);
    profile->setCustomCode(QStringLiteral("https://img.example.org/[date]-[filehash]"));
    const auto handler = share(capture(QStringLiteral("shot.png"), "png bytes"), profile, uploadDate);

    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    const QString name = QStringLiteral("2024-05-06_07-08-09-") + md5(QStringLiteral("shot")) + QStringLiteral(".png");
    EXPECT_EQ(readAll(remote(name)), "png bytes");
    // The link is the expanded code as it stands: neither the server's address nor the "uploads"
    // folder enters it.
    EXPECT_EQ(clipboardText(), QStringLiteral("https://img.example.org/") + name);
}

// The server gets the bytes of the capture's name, whatever they are.
TEST_F(FTPShareTest, ACaptureWhoseNameIsNotUTF8ArrivesUnderTheSameBytes)
{
    const QByteArray name = "bad\xff\xfe.png";
    // The file is created from raw bytes because QFile takes a QString and encodes the name
    // itself.
    const QString path = qrx::test::writeFileNamedByBytes(QRXFileName::encode(local.path()) + '/' + name, "png bytes");
    ASSERT_FALSE(path.isEmpty());
    const auto handler = share(path, writerProfile(*s_server, FTPProfile::HTTPLink));

    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Succeeded) << (outcome.error ? outcome.error->localizedFailureReason().toStdString() : "");
    // The path is joined as bytes and decoded once, so the name looked for is exactly the one
    // sent.
    const auto arrived = QRXRegularFile::openForReading(QRXFileName::decode(QRXFileName::encode(remote(QString())) + name));
    ASSERT_TRUE(arrived) << "not on the server under the capture's own name";
    EXPECT_EQ(arrived.value().size(), 9);
    EXPECT_EQ(clipboardText(), QStringLiteral("http://127.0.0.1:%1/uploads/bad%FF%FE.png").arg(s_server->port()));
}

TEST_F(FTPShareTest, OptionZeroLeavesTheClipboardAlone)
{
    const auto handler = share(capture(QStringLiteral("quiet.png"), "x"), writerProfile(*s_server, FTPProfile::NoLink));
    // Success is required first; a failed share would leave the clipboard alone as well.
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_EQ(readAll(remote(QStringLiteral("quiet.png"))), "x");
    EXPECT_EQ(clipboardText(), kSentinel);
}

// Progress comes from the main thread every 0.1 s while the file is sent, always before the outcome.
TEST_F(FTPShareTest, ProgressIsReportedWhileSendingAndNeverAfterTheOutcome)
{
    // The server lets the first second's worth through at once, then about 2 s more.
    QRXFTPTestServer slow(QRXFTPTestServer::Options{512 * 1024});
    ASSERT_TRUE(slow.start()) << slow.errorOutput().toStdString();
    const QByteArray contents(2 * 1024 * 1024, 'p');
    const auto handler = share(capture(QStringLiteral("big.bin"), contents), writerProfile(slow));

    EXPECT_EQ(onlyOutcome().kind, Kind::Succeeded);
    const auto events = delegate->events();
    qsizetype progressReports = 0;
    qint64 lastSent = 0;
    for (const auto &event : events) {
        // The outcome is in the same list and carries no byte counts to compare.
        if (event.kind != Kind::Progress)
            continue;
        ++progressReports;
        EXPECT_EQ(event.totalSize, contents.size());
        // Equal counts are allowed, since a timer tick may find that nothing more has been sent.
        EXPECT_GE(event.bytesSent, lastSent);
        EXPECT_LE(event.bytesSent, event.totalSize);
        EXPECT_FLOAT_EQ(event.progress, float(event.bytesSent) / float(event.totalSize));
        lastSent = event.bytesSent;
    }
    // Some twenty reports fit into 2 s at 0.1 s each; the low bound leaves room for a slow
    // machine.
    EXPECT_GE(progressReports, 3);
    // The throttled server has its own root, so remote(), which points into the shared server,
    // does not apply.
    EXPECT_EQ(readAll(slow.root() + QStringLiteral("/uploads/big.bin")), contents);
}

TEST_F(FTPShareTest, CancellingDuringTheUploadReportsACancellation)
{
    QRXFTPTestServer slow(QRXFTPTestServer::Options{256 * 1024});
    ASSERT_TRUE(slow.start()) << slow.errorOutput().toStdString();
    // 8 MiB at 256 KiB a second takes about half a minute, so the transfer is still under way when
    // it is cancelled.
    const auto handler = share(capture(QStringLiteral("long.bin"), QByteArray(8 * 1024 * 1024, 'c')), writerProfile(slow));
    // Waiting for the first progress report makes sure the cancellation meets a running upload,
    // not one that has yet to start.
    ASSERT_TRUE(test::waitUntil(
        [this] {
            const auto events = delegate->events();
            return std::any_of(events.begin(), events.end(), [](const auto &e) { return e.kind == Kind::Progress; });
        },
        15000));

    handler->cancelShare();
    EXPECT_EQ(onlyOutcome().kind, Kind::Cancelled);
    EXPECT_EQ(clipboardText(), kSentinel);
}

// Failures carry the domain "FTP", code -1, "Your capture was not shared." and the transport's
// message as the reason (or "Error uploading with FTP" when it has none).
TEST_F(FTPShareTest, FailuresReportTheTransportsReason)
{
    QRXMemoryKeyChainBackend::Scope keychain;   // empty: a kept password is not found
    struct Case
    {
        const char *name;
        // Applied to a profile that would otherwise upload, so each case fails for its own reason.
        std::function<void(FTPProfile &)> change;
        bool missingFile;
        // Compared with the start of the reason only, because the transport may add details after
        // it.
        QString reasonStart;
        // Expected at the very end of the reason; null skips the check. The nested folder's reason
        // ends in "FTP error code: 550".
        const char *code;
    };
    const Case cases[] = {
        {"refused login", [](FTPProfile &p) { p.setPassword(QStringLiteral("wrong")); }, false,
         QStringLiteral("Access to the FTP server denied.  Please check your credentials."), nullptr},
        {"nested folder", [](FTPProfile &p) { p.setPath(QStringLiteral("missing/child")); }, false,
         QStringLiteral("Failed to write file. Server returned an error"), "FTP error code: 550"},
        {"no password in the keychain",
         [](FTPProfile &p) {
             // Cleared while the keychain option is still off, so no held password is waiting to
             // be saved under the guid. The later lookup then finds neither a password in memory
             // nor an item.
             p.setPassword(std::nullopt);
             p.setGuid(QStringLiteral("guid-without-item"));
             p.setStorePasswordInKeychain(true);
         },
         false, QStringLiteral("Please enter a password. Go to Preferences > Sharing > FTP to configure."), nullptr},
        {"no user name", [](FTPProfile &p) { p.setUserName(std::nullopt); }, false,
         QStringLiteral("Please enter a username. Go to Preferences > Sharing > FTP to configure."), nullptr},
        {"port 0", [](FTPProfile &p) { p.setPort(0); }, false,
         QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure."), nullptr},
        // Ports from a profile file or the command line are not clamped like the settings view's.
        {"port 65536 read from a file",
         [](FTPProfile &p) {
             QVariantMap stored = p.serializeToDictionary();
             // One above the highest TCP port, 65535.
             stored.insert(QStringLiteral("port"), 65536);
             // Serializing dropped the password. Without putting it back, the case could fail for
             // the missing password instead of the port.
             stored.insert(QStringLiteral("password"), *p.password());
             p = FTPProfile(stored);
         },
         false,
         QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure."), nullptr},
        {"port 2^40", [](FTPProfile &p) { p.setPort(qint64(1) << 40); }, false,
         QStringLiteral("Server port invalid. Go to Preferences > Sharing > FTP to configure."), nullptr},
        {"missing file", [](FTPProfile &) {}, true, QStringLiteral("Error uploading with FTP"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A delegate keeps all its events, so reusing one would make the second case count two
        // outcomes.
        delegate = std::make_shared<QRXTestProgressDelegate>();
        const auto profile = writerProfile(*s_server);
        c.change(*profile);
        // "gone.png" is never created, so this case fails on the local file, with the profile left
        // valid.
        const QString path = c.missingFile ? local.filePath(QStringLiteral("gone.png"))
                                           : capture(QStringLiteral("refused.png"), "bytes");
        const auto handler = share(path, profile);

        const auto outcome = onlyOutcome();
        ASSERT_EQ(outcome.kind, Kind::Failed);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), QStringLiteral("FTP"));
        EXPECT_EQ(outcome.error->code(), -1);
        EXPECT_EQ(outcome.error->localizedDescription(), QStringLiteral("Your capture was not shared."));
        EXPECT_TRUE(outcome.error->localizedFailureReason().startsWith(c.reasonStart))
            << outcome.error->localizedFailureReason().toStdString();
        if (c.code) {
            EXPECT_TRUE(outcome.error->localizedFailureReason().endsWith(QLatin1String(c.code)))
                << outcome.error->localizedFailureReason().toStdString();
        }
        // The text was set once before the loop, so a link copied by any failing case would show
        // from then on.
        EXPECT_EQ(clipboardText(), kSentinel);
    }
    // The cases with a local file share this one name, so a single check shows that none of them
    // left a file in the upload folder.
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("refused.png"))));
}

} // namespace
