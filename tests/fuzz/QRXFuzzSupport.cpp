/*
 * Prepares the process the fuzz targets run in and gives them a folder for input files. One
 * temporary folder backs both: the settings variables point at its top level, while inputs go into
 * its `input` subfolder, so clearing the inputs leaves the settings alone. Targets call
 * initialise() first, because the environment has to be in place before the application object is
 * built.
 */
#include "QRXFuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace qrx::fuzz {

namespace {
QTemporaryDir &scratch()
{
    // The X's become random characters, so fuzzers running side by side get different folders.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qrx-fuzz-XXXXXX"));
    return folder;
}
} // namespace

void initialise()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and defaults of this process stay inside the scratch folder.
    const QString home = scratch().path();
    qputenv("QRX_USER_DEFAULTS", QFile::encodeName(home + QStringLiteral("/UserDefaults.plist")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    // Decoders log what they refuse; millions of such lines only slow the fuzzer down.
    if (!qEnvironmentVariableIsSet("QRX_FUZZ_VERBOSE"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // QGuiApplication keeps referring to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "qrx-fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    (void)application;
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

QString scratchFolder()
{
    const QString path = scratch().path() + QStringLiteral("/input");
    QDir().mkpath(path);
    return path;
}

QString writeScratchFile(const QString &name, const QByteArray &contents)
{
    const QString path = QDir(scratchFolder()).filePath(name);
    QFile file(path);
    // Truncating keeps the tail of a longer earlier input out of this one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        std::abort();   // the harness itself cannot work
    return path;
}

void clearScratchFolder()
{
    QDir folder(scratchFolder());
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = folder.filePath(name);
        // QFile::remove fails on a folder, which is then removed with its contents.
        if (!QFile::remove(path))
            QDir(path).removeRecursively();
    }
}

void runPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace qrx::fuzz
