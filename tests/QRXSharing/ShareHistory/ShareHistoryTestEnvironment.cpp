/*
 * Sets up the process the share-history tests run in: two global gtest environments prepare the
 * folders, clock and locale, and the static helpers then hand out paths inside that folder tree.
 */
#include "ShareHistoryTestEnvironment.h"

#include <QDir>
#include <QLocale>

#include <tests/support/QRXDesktopFolders.h>

#include <gtest/gtest.h>

#include <ctime>

namespace qrx::test {

namespace {

class ClockAndLocale : public testing::Environment
{
public:
    void SetUp() override
    {
        // tzset makes the C library read the changed TZ.
        qputenv("TZ", "UTC");
        ::tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

// gtest owns registered environments and sets them up in order of registration.
[[maybe_unused]] const auto *const g_folders = testing::AddGlobalTestEnvironment(new QRXDesktopFolders);
[[maybe_unused]] const auto *const g_clock = testing::AddGlobalTestEnvironment(new ClockAndLocale);

int g_folderCount = 0;

} // namespace

QString ShareHistoryTestEnvironment::thumbnailsFolder()
{
    return QRXDesktopFolders::cacheHome() + QStringLiteral("/Velmarine/ShareHistoryThumbnails");
}

QString ShareHistoryTestEnvironment::newFolder(const QString &name)
{
    // The counter keeps folders apart even when two tests pass the same name.
    const QString folder = QRXDesktopFolders::root() + QStringLiteral("/tests/%1-%2").arg(name).arg(++g_folderCount);
    QDir().mkpath(folder);
    return folder;
}

} // namespace qrx::test
