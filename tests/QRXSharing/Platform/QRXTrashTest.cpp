/*
 * Moves real files and folders into a trash directory and checks the result on disk: the item
 * under files, its record under info, and the source gone. The folder locations come from a shared
 * test environment, and small helpers write files, read them and parse the info records. The trash
 * is not emptied between tests, so each one uses names of its own or compares with what was there
 * before.
 */
#include <QRXSharing/Platform/QRXTrash.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <tests/support/QRXDesktopFolders.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXDesktopFolders;

namespace {

// The call runs during static initialisation, ahead of the tests, and GoogleTest takes ownership
// of the environment object. The variable exists only to make that call happen.
[[maybe_unused]] const auto *const g_folders = testing::AddGlobalTestEnvironment(new QRXDesktopFolders);

// Returns void because ASSERT_TRUE needs it; a failure there leaves this helper but not the
// calling test. The content is flushed when the file object goes out of scope, before the caller
// moves the file.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, the same as a file with no content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The two lines of an info file after its header.
struct TrashInfo
{
    QString path;
    QDateTime deletionDate;
};

// Without the exact header line the result stays empty, with an invalid date, so the caller's
// checks fail. The offsets 5 and 13 are the lengths of the two keys with their equals signs. A
// date without an offset is taken as local time, which is what the test compares it with.
TrashInfo readInfo(const QString &infoPath)
{
    const QList<QByteArray> lines = readFile(infoPath).split('\n');
    TrashInfo info;
    if (lines.value(0) != "[Trash Info]")
        return info;
    for (const QByteArray &line : lines) {
        if (line.startsWith("Path="))
            info.path = QUrl::fromPercentEncoding(line.mid(5));
        else if (line.startsWith("DeletionDate="))
            info.deletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
    }
    return info;
}

TEST(Trash, AFolderMovesWithItsContentAndAnInfoFileSaysWhereItCameFrom)
{
    const QString folder = QRXDesktopFolders::cacheHome() + QStringLiteral("/Some App/item one");
    writeFile(folder + QStringLiteral("/inner/file.png"), "pixels");
    // One second of slack, since a date in whole seconds drops the fraction: a move at 12:00:05.7
    // is recorded as 12:00:05, earlier than the exact time taken here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    QString trashed;
    ASSERT_TRUE(QRXTrash::trashItem(folder, &trashed));

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(QRXDesktopFolders::cacheHome() + QStringLiteral("/Some App")));
    EXPECT_EQ(trashed, QRXDesktopFolders::trash() + QStringLiteral("/files/item one"));
    EXPECT_EQ(readFile(trashed + QStringLiteral("/inner/file.png")), "pixels");
    const TrashInfo info = readInfo(QRXDesktopFolders::trash() + QStringLiteral("/info/item one.trashinfo"));
    EXPECT_EQ(info.path, folder);
    EXPECT_TRUE(info.deletionDate.isValid());
    EXPECT_GE(info.deletionDate, before);
    EXPECT_LE(info.deletionDate, QDateTime::currentDateTime().addSecs(1));
    // The info file holds the path percent-encoded (the space), with its slashes kept.
    EXPECT_TRUE(readFile(QRXDesktopFolders::trash() + QStringLiteral("/info/item one.trashinfo"))
                    .contains("Path=" + QFile::encodeName(QRXDesktopFolders::cacheHome()).replace(' ', "%20")
                              + "/Some%20App/item%20one\n"));
}

TEST(Trash, ItemsOfTheSameNameGetNamesOfTheirOwnInTheTrash)
{
    QStringList trashedPaths;
    for (const QByteArray content : {"first", "second", "third"}) {
        // The same path can be written again each round because the previous round moved its file
        // away.
        const QString file = QRXDesktopFolders::cacheHome() + QStringLiteral("/same/report.txt");
        writeFile(file, content);
        QString trashed;
        ASSERT_TRUE(QRXTrash::trashItem(file, &trashed));
        trashedPaths.append(trashed);
        EXPECT_EQ(readFile(trashed), content);
        // The info file is named after the item's name in the trash, while the path inside it
        // stays the original one.
        const QString infoName = QFileInfo(trashed).fileName() + QStringLiteral(".trashinfo");
        EXPECT_EQ(readInfo(QRXDesktopFolders::trash() + QStringLiteral("/info/") + infoName).path, file);
    }
    // All three survive only if no two items were given the same place.
    trashedPaths.removeDuplicates();
    EXPECT_EQ(trashedPaths.size(), 3);
}

TEST(Trash, NothingToMoveAnswersNoAndLeavesNoInfoFile)
{
    // Earlier tests may have left records here, so the listing is compared with itself before and
    // after instead of with an empty list.
    const QStringList infosBefore = QDir(QRXDesktopFolders::trash() + QStringLiteral("/info")).entryList(QDir::Files);
    // An empty path, a path that does not exist, and the root, which exists but cannot be moved.
    for (const QString &path : {QString(), QRXDesktopFolders::cacheHome() + QStringLiteral("/never-made"),
                                QStringLiteral("/")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(QRXTrash::trashItem(path));
    }
    EXPECT_EQ(QDir(QRXDesktopFolders::trash() + QStringLiteral("/info")).entryList(QDir::Files), infosBefore);
}

TEST(Trash, TheTrashCannotSwallowAFolderThatHoldsIt)
{
    writeFile(QRXDesktopFolders::cacheHome() + QStringLiteral("/x"), "x");
    // Trashing a small file first makes sure the trash directory exists before its parent is
    // offered.
    ASSERT_TRUE(QRXTrash::trashItem(QRXDesktopFolders::cacheHome() + QStringLiteral("/x")));
    // Accepting this would mean moving a directory into its own subtree.
    EXPECT_FALSE(QRXTrash::trashItem(QRXDesktopFolders::dataHome()));
    EXPECT_TRUE(QFileInfo::exists(QRXDesktopFolders::trash() + QStringLiteral("/files")));
}

} // namespace
