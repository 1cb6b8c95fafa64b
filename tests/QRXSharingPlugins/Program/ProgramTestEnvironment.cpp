/*
 * Gives the test process a desktop of its own and writes the applications found on it. The
 * environment registered here sets up the folders and XDG variables before any test runs, and the
 * helpers then fill folders with desktop entries, bundles and plain files.
 */
#include "ProgramTestEnvironment.h"

#include <QRXSharing/Platform/QRXPropertyList.h>

#include <tests/support/QRXDesktopFolders.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace qrx::test::program {

namespace {

class PrivateDesktop : public QRXDesktopFolders
{
public:
    void SetUp() override
    {
        // The base class goes first, as the folders below depend on its root.
        QRXDesktopFolders::SetUp();
        for (const QString &folder : {userApplications(), systemApplications(), root() + QStringLiteral("/config")})
            ASSERT_TRUE(QDir().mkpath(folder));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root() + QStringLiteral("/system")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root() + QStringLiteral("/config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root() + QStringLiteral("/system")));
        // Otherwise GIO would also consult default applications specific to the developer's
        // desktop.
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
};
// Registered while statics are initialised, so ahead of the test run. GoogleTest owns the object
// and deletes it.
[[maybe_unused]] const auto *const g_desktop = testing::AddGlobalTestEnvironment(new PrivateDesktop);

} // namespace

QString userApplications()
{
    return QRXDesktopFolders::dataHome() + QStringLiteral("/applications");
}

QString systemApplications()
{
    return QRXDesktopFolders::root() + QStringLiteral("/system/applications");
}

// Returns void because ASSERT needs that; a failure ends this helper but not its caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QUrl writeDesktopEntry(const QString &folder, const QString &name, const QByteArray &mimeTypes, const QByteArray &exec)
{
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".desktop");
    writeFile(path, "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec
                        + "\nMimeType=" + mimeTypes + "\n");
    return QUrl::fromLocalFile(path);
}

QUrl writeBundle(const QString &folder, const QString &name, const QStringList &extensions)
{
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    QDir().mkpath(path + QStringLiteral("/Contents"));
    QVariantList list;
    for (const QString &extension : extensions)
        list << extension;
    // For {"png"} this is a list with one document type, whose extensions are the list "png".
    const QVariantMap info{{QStringLiteral("CFBundleDocumentTypes"),
                            QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"), list}}}}};
    // A false result means that no error came back.
    EXPECT_FALSE(QRXPropertyList::writeFile(path + QStringLiteral("/Contents/Info.plist"), info,
                                            QRXPropertyList::Format::XML));
    return QUrl::fromLocalFile(path);
}

} // namespace qrx::test::program
