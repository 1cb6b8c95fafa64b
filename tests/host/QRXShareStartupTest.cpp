/*
 * Runs the qrxshare command twice under the dynamic loader's tracing and checks which shared
 * objects it mapped. Each run shares a small PNG to a folder; a helper then turns the loader's log
 * files into library names, which the test compares with the prefixes of libraries that must stay
 * out. Both runs use one work folder, so the second starts from the state the first left, and only
 * its log is examined.
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The shared objects the dynamic loader mapped in the runs whose LD_DEBUG=files output is in the
// folder (dlopen()ed ones included).
QStringList mappedLibraries(const QString &folder)
{
    QStringList names;
    // A line holding "file=libz.so.1 [0];  generating link map" gives "libz.so.1". The loader's
    // other lines about a file, such as those for its initialisation, don't match.
    const QRegularExpression linkMap(QStringLiteral("file=(\\S+) \\[\\d+\\];\\s+generating link map"));
    // The loader adds the process id to the LD_DEBUG_OUTPUT name, so each traced process, children
    // included, has its own "ld.<pid>".
    for (const QString &name : QDir(folder).entryList({QStringLiteral("ld.*")}, QDir::Files)) {
        QFile log(QDir(folder).filePath(name));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (const QRegularExpressionMatch match = linkMap.match(QString::fromUtf8(line)); match.hasMatch())
                names.append(QFileInfo(match.captured(1)).fileName());
        }
    }
    return names;
}

// A share to a folder is a file copy and a line in the history: it pays for no image plug-in or
// codec, no video decoder, no transport, TLS, XML or keychain library. The second share reads the
// history the first one wrote, icon included.
TEST(HostStartup, AShareToAFolderMapsNoCodecTransportOrKeychainLibrary)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString capture = work.filePath(QStringLiteral("capture.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 200));
    ASSERT_TRUE(image.save(capture, "PNG"));
    const QString out = work.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    QProcessEnvironment environment = qrx::test::hostEnvironment(work.path(), true);
    environment.insert(QStringLiteral("QRX_URL_RELAY_NAME"),
                       QStringLiteral("qrxshare-test-relay-") + QUuid::createUuid().toString(QUuid::Id128));

    const QString logs = work.filePath(QStringLiteral("ld"));
    for (int run = 0; run < 2; ++run) {
        // Emptied before each run, so that after the loop the folder holds the second run's logs
        // alone.
        QDir(logs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(logs));
        // Without this the first run's copy would satisfy the check below even if the second run
        // wrote nothing.
        QFile::remove(QDir(out).filePath(QStringLiteral("capture.png")));
        QProcessEnvironment traced = environment;
        traced.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        traced.insert(QStringLiteral("LD_DEBUG_OUTPUT"), QDir(logs).filePath(QStringLiteral("ld")));
        QProcess share;
        share.setProcessEnvironment(traced);
        share.start(qrx::test::kQrxshare,
                    {QStringLiteral("share"), capture, QStringLiteral("--output"), QStringLiteral("FileSystem"),
                     QStringLiteral("--set"), QStringLiteral("fileNameOption=1"), QStringLiteral("--set"),
                     QStringLiteral("folderOption=1"), QStringLiteral("--set"),
                     QStringLiteral("fixedFolderPath=") + out});
        ASSERT_TRUE(share.waitForFinished(30000));
        ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
        ASSERT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("capture.png"))));
    }
    ASSERT_TRUE(QFile::exists(work.filePath(QStringLiteral("history/ShareHistoryArchivedItems"))));

    const QStringList mapped = mappedLibraries(logs);
    // With no names the loops below would check nothing and the test would pass.
    ASSERT_FALSE(mapped.isEmpty()) << "the dynamic loader wrote no link maps";
    // Prefixes cover versioned names: "libssl" also catches "libssl.so.3".
    for (const char *unwanted : {"libqtiff", "libtiff", "libqjpeg", "libavformat", "libavcodec", "libcurl",
                                 "libssl", "libcrypto", "libxml2", "libsecret", "libgio"}) {
        for (const QString &name : mapped)
            EXPECT_FALSE(name.startsWith(QLatin1String(unwanted))) << name.toStdString() << " was mapped";
    }
}

} // namespace
