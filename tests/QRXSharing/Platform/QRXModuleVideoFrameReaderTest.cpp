/*
 * Runs QRXModuleVideoFrameReader against one working module and several unusable ones. Each case
 * computes a module path, writes a short two-colour clip and asks the same reader for the first
 * frame three times. A working module must give a frame of the clip's size without any warning;
 * the others must give a null image and one warning for all calls together. A last test checks
 * where the reader looks for its module by default.
 */
#include "../ShareHistory/ShareHistoryTestEnvironment.h"
#include "../ShareHistory/TestVideoWriter.h"

#include <QRXSharing/Platform/QRXModuleVideoFrameReader.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <tests/support/QRXWarningLog.h>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXWarningLog;
using qrx::test::ShareHistoryTestEnvironment;
using qrx::test::TestVideoWriter;

namespace {

// A module file, and what the reader makes of it.
struct ModuleCase
{
    const char *name;
    // The path is computed when the test runs, because the case's folder does not exist earlier.
    // Lambdas without captures convert to this plain function pointer.
    QString (*modulePath)(const QString &folder);
    bool givesFrames;
    const char *warning;   // what the one warning says; none when frames come
};

void PrintTo(const ModuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRXModuleVideoFrameReaderTest : public testing::TestWithParam<ModuleCase>
{
};

// The first case needs QRX_VIDEO_FRAME_MODULE to name the built module; the others do not read it.
const ModuleCase kModuleCases[] = {
    {"TheBuildsModule", [](const QString &) { return qEnvironmentVariable("QRX_VIDEO_FRAME_MODULE"); }, true, nullptr},
    {"NoModuleFound", [](const QString &) { return QString(); }, false, "the video-frame module was not found"},
    {"AMissingFile", [](const QString &folder) { return folder + QStringLiteral("/no-such-module.so"); }, false,
     "cannot load the video-frame module"},
    {"AFileThatIsNoLibrary",
     [](const QString &folder) {
         // The file exists, so what fails is loading it, not finding it.
         const QString path = folder + QStringLiteral("/text.so");
         QFile file(path);
         if (file.open(QIODevice::WriteOnly))
             file.write("not a shared object\n");
         return path;
     },
     false, "cannot load the video-frame module"},
    // A real shared library without the entry point: the platform plug-in the tests already run on.
    {"ALibraryWithoutTheEntryPoint",
     [](const QString &) {
         return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqoffscreen.so");
     },
     false, "is no video-frame module"},
};

TEST_P(QRXModuleVideoFrameReaderTest, FramesComeFromAWorkingModuleAndAFailureIsLoggedOnce)
{
    const ModuleCase &c = GetParam();
    // Named after the case, the folder holds both the clip and any module file the case creates.
    const QString folder = ShareHistoryTestEnvironment::newFolder(QString::fromLatin1(c.name));
    const QString video = folder + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(TestVideoWriter::writeVideo(video, {64, 32}, {Qt::red, Qt::blue}));

    // The log starts before the reader is made, so a warning from the constructor would be counted
    // too.
    QRXWarningLog log;
    const QRXModuleVideoFrameReader reader(c.modulePath(folder));
    // Repeated calls show that a failure is not logged again each time.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const QImage frame = reader.firstFrame(video);
        // A null image has the size 0 x 0, which is what a failing case must return.
        EXPECT_EQ(frame.size(), c.givesFrames ? QSize(64, 32) : QImage().size());
    }
    if (c.givesFrames) {
        EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(log.messages.size(), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.messages.first().startsWith(QLatin1String("Videos get no thumbnails:")));
        EXPECT_TRUE(log.messages.first().contains(QLatin1String(c.warning))) << log.messages.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, QRXModuleVideoFrameReaderTest, testing::ValuesIn(kModuleCases),
                         [](const testing::TestParamInfo<ModuleCase> &param) { return std::string(param.param.name); });

// Installed, the module lies in QRXSharing/ beside the library that holds the framework.
TEST(QRXModuleVideoFrameReader, LooksBesideTheFrameworksBinaryUnlessTheEnvironmentNamesTheModule)
{
    // The value is kept because the test removes the variable for a moment and other tests in this
    // process need it.
    const QByteArray named = qgetenv("QRX_VIDEO_FRAME_MODULE");
    EXPECT_EQ(QRXModuleVideoFrameReader::defaultModulePath(), QString::fromLocal8Bit(named));

    qunsetenv("QRX_VIDEO_FRAME_MODULE");
    const QString beside = QRXModuleVideoFrameReader::defaultModulePath();
    // The variable is restored before the check below, so a failing check cannot leave it unset.
    qputenv("QRX_VIDEO_FRAME_MODULE", named);
    // The framework is linked into this test executable.
    EXPECT_EQ(beside, QCoreApplication::applicationDirPath() + QStringLiteral("/QRXSharing/")
                          + QFileInfo(QString::fromLocal8Bit(named)).fileName());
}

} // namespace
