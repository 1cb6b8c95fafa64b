#include <QRXSharing/Platform/QRXDesktopModule.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainBackend.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <tests/support/QRXWarningLog.h>

#include <gtest/gtest.h>

#include <optional>

using namespace qrx;
using qrx::test::QRXWarningLog;

namespace {

// A module file, and what the framework makes of it.
struct ModuleCase
{
    const char *name;
    QString (*modulePath)(const QString &folder);
    bool works;
    const char *warning;   // what the one warning says; none when the module works
};

void PrintTo(const ModuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRXDesktopModuleTest : public testing::TestWithParam<ModuleCase>
{
};

const ModuleCase kModuleCases[] = {
    {"TheBuildsModule", [](const QString &) { return qEnvironmentVariable("QRX_DESKTOP_MODULE"); }, true, nullptr},
    {"NoModuleFound", [](const QString &) { return QString(); }, false, "the desktop module was not found"},
    {"AMissingFile", [](const QString &folder) { return folder + QStringLiteral("/no-such-module.so"); }, false,
     "cannot use the desktop module"},
    // A real shared library without the entry points: the platform plug-in the tests already run on.
    {"ALibraryWithoutTheEntryPoints",
     [](const QString &) {
         return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqoffscreen.so");
     },
     false, "cannot use the desktop module"},
};

// A working module keeps secrets in the Secret Service and reads desktop entries; without one, the
// keychain is not available (nothing is kept anywhere else), no application is found or started,
// and the failure is logged once however often the module is asked.
TEST_P(QRXDesktopModuleTest, AWorkingModuleServesTheDesktopAndAFailureIsLoggedOnce)
{
    const ModuleCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString entryPath = folder.filePath(QStringLiteral("org.example.Viewer.desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Example Viewer\nExec=/bin/true %F\n");
    entry.close();
    const QUrl entryURL = QUrl::fromLocalFile(entryPath);

    QRXWarningLog log;
    const QRXDesktopModule module(c.modulePath(folder.path()));
    const QRXKeyChainQuery query{QStringLiteral("QRXDesktopModuleTest"), QString::fromLatin1(c.name), QString()};
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const std::shared_ptr<QRXKeyChainBackend> keyChain = module.makeKeyChainBackend();
        QByteArray data;
        EXPECT_EQ(keyChain->add(query, "secret"), c.works ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusNotAvailable);
        EXPECT_EQ(keyChain->copyMatching(query, &data),
                  c.works ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusNotAvailable);
        EXPECT_EQ(data, c.works ? QByteArray("secret") : QByteArray());
        EXPECT_EQ(keyChain->update(query, "other"),
                  c.works ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusNotAvailable);
        EXPECT_EQ(keyChain->remove(query), c.works ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusNotAvailable);

        const std::shared_ptr<QRXWorkspace> workspace = module.makeWorkspace();
        EXPECT_EQ(workspace->displayNameForFile(entryURL),
                  c.works ? QStringLiteral("Example Viewer") : QStringLiteral("org.example.Viewer.desktop"));
        if (!c.works) {
            EXPECT_TRUE(workspace->urlsForApplication(QStringLiteral("org.example.Viewer")).isEmpty());
            EXPECT_FALSE(workspace->openURL(entryURL));
            std::optional<QRXError> error;
            bool completed = false;
            workspace->openURLs({entryURL}, entryURL, [&](const std::optional<QRXError> &e) {
                error = e;
                completed = true;
            });
            ASSERT_TRUE(completed);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->domain(), QString::fromLatin1(QRXWorkspace::ErrorDomain));
            EXPECT_EQ(error->code(), QRXWorkspace::ApplicationNotFound);
        }
    }
    if (c.works) {
        EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(log.messages.size(), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.messages.first().startsWith(QLatin1String("No desktop applications and no keychain:")));
        EXPECT_TRUE(log.messages.first().contains(QLatin1String(c.warning))) << log.messages.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, QRXDesktopModuleTest, testing::ValuesIn(kModuleCases),
                         [](const testing::TestParamInfo<ModuleCase> &param) { return std::string(param.param.name); });

// Installed, the module lies in QRXSharing/ beside the library that holds the framework.
TEST(QRXDesktopModule, LooksBesideTheFrameworksBinaryUnlessTheEnvironmentNamesTheModule)
{
    const QByteArray named = qgetenv("QRX_DESKTOP_MODULE");
    EXPECT_EQ(QRXDesktopModule::defaultModulePath(), QString::fromLocal8Bit(named));

    qunsetenv("QRX_DESKTOP_MODULE");
    const QString beside = QRXDesktopModule::defaultModulePath();
    qputenv("QRX_DESKTOP_MODULE", named);
    // The framework is linked into this test executable.
    EXPECT_EQ(beside, QCoreApplication::applicationDirPath() + QStringLiteral("/QRXSharing/")
                          + QFileInfo(QString::fromLocal8Bit(named)).fileName());
}

} // namespace
