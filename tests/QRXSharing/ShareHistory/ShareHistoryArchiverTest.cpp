/*
 * Checks the archiver that keeps the share history in one file: its limit, its order, deletion,
 * saving, items that cannot be written and archives that cannot be read. A test usually puts bytes
 * at the archive path, makes an archiver, which loads them while it is constructed, changes the
 * list and then looks at the file through a second archiver or byte by byte. Saves finish in the
 * background, so waitForPendingSaves, or the archiver's destruction, has to come before the file
 * is read. A warning log has to exist before the archiver whose load it should hear.
 */
#include "ShareHistoryTestEnvironment.h"

#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/QRXSharingOutputRegistry.h>
#include <QRXSharing/ShareHistory/ShareHistoryArchiver.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <tests/support/QRXDesktopFolders.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXWarningLog.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace qrx;
using qrx::test::QRXDesktopFolders;
using qrx::test::ShareHistoryTestEnvironment;

namespace {

// A fixed moment in UTC, so that neither the clock nor the local time zone can change an order or
// a file name.
const QDateTime kStart(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc());

// The guid goes into the name, the path and the link, so two items differ in all of them. Without
// a link the item gets an empty URL, and the archiver does not add such an item to its list.
ShareHistoryItemModelPtr makeItem(const QString &guid, const QDateTime &date, bool withLink = true)
{
    return ShareHistoryItemModel::itemWithShareDestinationName(
        QStringLiteral("Destination ") + guid, QUrl::fromLocalFile(QStringLiteral("/captures/") + guid + QStringLiteral(".png")),
        withLink ? QUrl(QStringLiteral("https://example.com/") + guid) : QUrl(), date, guid, QImage());
}

QStringList guidsOf(const QList<ShareHistoryItemModelPtr> &items)
{
    QStringList guids;
    for (const auto &item : items)
        guids.append(item->guid());
    return guids;
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference also check that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // An assertion that fails here leaves this helper only; the test is marked as failed but its
    // caller goes on. The bytes are flushed when the file object goes out of scope.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray archiveOf(const QList<ShareHistoryItemModelPtr> &items)
{
    QVariantList list;
    for (const auto &item : items)
        list.append(QVariant::fromValue(QRXObjectPtr(item)));
    // value() takes success for granted, so the items passed in must be ones that can be archived.
    return QRXKeyedArchiver::archivedData(QVariant(list)).value();
}

// The items the file holds, as a new archiver loads them.
QStringList guidsInFile(const QString &path)
{
    // Loading sorts by date, so this list equals an archiver's own list only when the items were
    // added in the order of their dates.
    return guidsOf(ShareHistoryArchiver(QUrl::fromLocalFile(path)).shareHistoryItems());
}

// Counts "ShareHistoryItemAdded" while alive.
class AddedCounter
{
public:
    // The observer holds this object's address, so a counter must stay where it was made. Each
    // notification is expected to carry no object and no user info.
    AddedCounter()
        : m_token(QRXNotificationCenter::defaultCenter().addObserver(
              QString::fromLatin1(ShareHistoryArchiver::ItemAddedNotification), [this](const QRXNotification &n) {
                  EXPECT_FALSE(n.object);
                  EXPECT_TRUE(n.userInfo.isEmpty());
                  ++count;
              }))
    {
    }
    // Unregistering here keeps a later notification from reaching a counter that no longer exists.
    ~AddedCounter() { QRXNotificationCenter::defaultCenter().removeObserver(m_token); }
    // Declared before the token, so that it is already zero when the constructor registers the
    // observer.
    int count = 0;

private:
    QRXNotificationCenter::Token m_token;
};

using WarningLog = qrx::test::QRXWarningLog;

class ShareHistoryArchiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered before any test writes or loads an archive.
        registerFrameworkClasses();
        folder = ShareHistoryTestEnvironment::newFolder(QStringLiteral("history"));
        // Only the path is set; no file exists there until a test or a save writes one.
        archivePath = folder + QStringLiteral("/ShareHistoryArchivedItems");
    }
    QUrl archiveURL() const { return QUrl::fromLocalFile(archivePath); }

    QString folder;
    QString archivePath;
};

// ---- trimming -------------------------------------------------------------------------------

struct TrimCase
{
    int countBefore;
    // Whether the new item has a link; the stored ones all have one.
    bool hasLink;
    int countAfter;
    // How many of the oldest items are removed, and with them their thumbnail folders.
    int thumbnailsTrashed;
};

void PrintTo(const TrimCase &c, std::ostream *os)
{
    *os << c.countBefore << (c.hasLink ? " with link" : " without link") << " -> " << c.countAfter << ", "
        << c.thumbnailsTrashed << " trashed";
}

class ShareHistoryTrimTest : public ShareHistoryArchiverTest, public testing::WithParamInterface<TrimCase>
{
};

// Room is made before the new item is looked at: the oldest go until at most 499 are left, and
// then the item is added if it has a link. An item without a link can therefore shrink a full
// history, and the notification is sent even then.
TEST_P(ShareHistoryTrimTest, TrimsTheOldestBeforeAddingAndAlwaysNotifies)
{
    const TrimCase c = GetParam();
    // The count and the link flag make the guids unique to a case, so folders left by one case, in
    // the thumbnails or in the Trash, are not mistaken for those of another.
    const QString prefix = QStringLiteral("TRIM%1-%2-").arg(c.countBefore).arg(c.hasLink);
    const QString thumbnails = ShareHistoryTestEnvironment::thumbnailsFolder();
    QList<ShareHistoryItemModelPtr> stored;
    for (int i = 0; i < c.countBefore; ++i) {
        const QString guid = prefix + QString::number(i).rightJustified(4, QLatin1Char('0'));
        // Written in reverse: the archiver sorts them by date when it loads them.
        stored.prepend(makeItem(guid, kStart.addSecs(60 * i)));
        ASSERT_TRUE(QDir().mkpath(thumbnails + QLatin1Char('/') + guid));
    }
    writeBytes(archivePath, archiveOf(stored));

    ShareHistoryArchiver archiver(archiveURL());
    // Loading does not trim: 600 stored items are all there until something is archived.
    ASSERT_EQ(archiver.shareHistoryItems().size(), c.countBefore);
    // Made after the load, so that only the notification of the one archiving below is counted.
    AddedCounter added;
    // Thirty days is later than any stored item, the last of which is less than ten hours after
    // the start. The new item therefore also comes last when the file is loaded sorted, as the
    // final comparison needs.
    const auto newItem = makeItem(prefix + QStringLiteral("new"), kStart.addDays(30), c.hasLink);
    archiver.archiveShareHistoryItemModel(newItem);

    EXPECT_EQ(added.count, 1);
    const QList<ShareHistoryItemModelPtr> &items = archiver.shareHistoryItems();
    ASSERT_EQ(items.size(), c.countAfter);
    if (c.hasLink) {
        // Compares pointers: the list keeps the very object it was given, not a copy.
        EXPECT_EQ(items.constLast(), newItem);
    }
    // True only if a stored item survives; with none stored, the first item is the new one. For
    // 600 stored and 101 removed, the first left is the one numbered 0101.
    if (c.countBefore > c.thumbnailsTrashed) {
        EXPECT_EQ(items.constFirst()->guid(), prefix + QString::number(c.thumbnailsTrashed).rightJustified(4, QLatin1Char('0')));
    }

    // Exactly the removed items' thumbnail folders went to the Trash.
    for (int i = 0; i < c.countBefore; ++i) {
        const QString guid = prefix + QString::number(i).rightJustified(4, QLatin1Char('0'));
        const bool trashed = i < c.thumbnailsTrashed;
        EXPECT_EQ(QFileInfo::exists(thumbnails + QLatin1Char('/') + guid), !trashed) << guid.toStdString();
        // A Trash folder on the free desktops keeps what was thrown away under its own name in
        // "files".
        EXPECT_EQ(QFileInfo::exists(QRXDesktopFolders::trash() + QStringLiteral("/files/") + guid), trashed)
            << guid.toStdString();
    }

    archiver.waitForPendingSaves();
    EXPECT_EQ(guidsInFile(archivePath), guidsOf(items));
}

// Removed are the items above 499: 600 - 499 = 101, and 499 + 1 = 500 are left with the new one.
// From 500 one goes, which leaves 500 with a linked item and 499 without. At 499 and below nothing
// is removed.
INSTANTIATE_TEST_SUITE_P(Table, ShareHistoryTrimTest,
                         testing::Values(TrimCase{0, true, 1, 0}, TrimCase{499, true, 500, 0},
                                         TrimCase{500, true, 500, 1}, TrimCase{600, true, 500, 101},
                                         TrimCase{500, false, 499, 1}, TrimCase{10, false, 10, 0}),
                         [](const testing::TestParamInfo<TrimCase> &caseInfo) {
                             return std::to_string(caseInfo.param.countBefore)
                                  + (caseInfo.param.hasLink ? "ItemsThenOneWithLink" : "ItemsThenOneWithoutLink");
                         });

TEST_F(ShareHistoryArchiverTest, TrimmingAnItemWithoutAUsableGuidLeavesTheThumbnailsFolderAlone)
{
    const QString thumbnails = ShareHistoryTestEnvironment::thumbnailsFolder();
    // Stands for the thumbnails of other items, which must survive whatever the three odd guids
    // below name.
    ASSERT_TRUE(QDir().mkpath(thumbnails + QStringLiteral("/KEEP-ME")));
    // Joined to the thumbnails path, an empty guid or "/" names the thumbnails folder itself and
    // ".." names its parent. Trashing by such a path would take every thumbnail along, so these
    // three are made the oldest and are the first to be trimmed.
    QList<ShareHistoryItemModelPtr> stored{makeItem(QString(), kStart), makeItem(QStringLiteral(".."), kStart.addSecs(1)),
                                           makeItem(QStringLiteral("/"), kStart.addSecs(2))};
    // Starts at 3, so that these 497 items and the three above make exactly 500.
    for (int i = 3; i < 500; ++i)
        stored.append(makeItem(QStringLiteral("NOGUID-%1").arg(i), kStart.addSecs(i)));
    writeBytes(archivePath, archiveOf(stored));

    ShareHistoryArchiver archiver(archiveURL());
    // Each addition to a full history removes one item, so three additions remove just the three
    // odd ones and NOGUID-3 becomes the first.
    for (int i = 0; i < 3; ++i)
        archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("NOGUID-NEW-%1").arg(i), kStart.addDays(1)));
    EXPECT_EQ(archiver.shareHistoryItems().size(), 500);
    EXPECT_EQ(archiver.shareHistoryItems().constFirst()->guid(), QLatin1String("NOGUID-3"));
    EXPECT_TRUE(QFileInfo::exists(thumbnails + QStringLiteral("/KEEP-ME")));
    archiver.waitForPendingSaves();
}

// ---- order, deletion, the shared archiver ----------------------------------------------------

TEST_F(ShareHistoryArchiverTest, ItemsStayInTheOrderAddedUntilARefreshSortsThemByDate)
{
    ShareHistoryArchiver archiver(archiveURL());
    EXPECT_TRUE(archiver.shareHistoryItems().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(archivePath));   // loading writes nothing
    const auto noon = kStart.addSecs(4 * 3600);
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("C"), noon.addSecs(120)));
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("A"), noon));
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("B"), noon.addSecs(60)));
    // The dates run A, B, C, yet the list keeps the order of the calls.
    EXPECT_EQ(guidsOf(archiver.shareHistoryItems()), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    // Newest first is the list reversed, not a sort by date: B comes first because it was added
    // last, although C has the latest date.
    EXPECT_EQ(guidsOf(archiver.shareHistoryItemsNewestFirst()),
              (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));

    // The three saves must have landed before the refresh, or a list read back from the file could
    // lack the last items.
    archiver.waitForPendingSaves();
    archiver.refreshList();
    EXPECT_EQ(guidsOf(archiver.shareHistoryItems()), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(ShareHistoryArchiverTest, DeletingSavesEvenWhenTheItemIsNotInTheListAndLeavesThumbnails)
{
    ShareHistoryArchiver archiver(archiveURL());
    const auto first = makeItem(QStringLiteral("DEL-1"), kStart);
    const auto second = makeItem(QStringLiteral("DEL-2"), kStart.addSecs(1));
    archiver.archiveShareHistoryItemModel(first);
    archiver.archiveShareHistoryItemModel(second);
    archiver.waitForPendingSaves();
    const QString thumbnail = ShareHistoryTestEnvironment::thumbnailsFolder() + QStringLiteral("/DEL-1");
    ASSERT_TRUE(QDir().mkpath(thumbnail));

    // Someone else rewrites the file; a delete of a stranger puts the archiver's list back.
    writeBytes(archivePath, archiveOf({makeItem(QStringLiteral("FOREIGN"), kStart)}));
    archiver.deleteShareHistoryItem(makeItem(QStringLiteral("DEL-1"), kStart));   // same guid, other object
    archiver.waitForPendingSaves();
    // Both items are back and FOREIGN is gone. An item is found by its object and not by its guid,
    // so DEL-1 stayed in the list, but the delete still saved that list over the foreign file.
    EXPECT_EQ(guidsInFile(archivePath), (QStringList{QStringLiteral("DEL-1"), QStringLiteral("DEL-2")}));

    archiver.deleteShareHistoryItem(first);
    archiver.waitForPendingSaves();
    EXPECT_EQ(guidsOf(archiver.shareHistoryItems()), QStringList{QStringLiteral("DEL-2")});
    EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("DEL-2")});
    // Unlike trimming, deleting leaves the item's thumbnail folder in place.
    EXPECT_TRUE(QFileInfo::exists(thumbnail));

    archiver.deleteAllShareHistoryItems();
    archiver.waitForPendingSaves();
    EXPECT_TRUE(archiver.shareHistoryItems().isEmpty());
    // Deleting everything writes an archive of no items; it does not remove the file.
    EXPECT_TRUE(QFileInfo::exists(archivePath));
    EXPECT_TRUE(guidsInFile(archivePath).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(thumbnail));
}

TEST_F(ShareHistoryArchiverTest, SavesLandInRequestOrderAndNoneIsLostWhenTheArchiverGoesAway)
{
    QStringList expected;
    {
        // The inner block ends without waitForPendingSaves on purpose: the destructor alone has to
        // finish the saves still queued.
        ShareHistoryArchiver archiver(archiveURL());
        for (int i = 0; i < 200; ++i) {
            const QString guid = QStringLiteral("ORDER-%1").arg(i, 3, 10, QLatin1Char('0'));
            archiver.archiveShareHistoryItemModel(makeItem(guid, kStart.addSecs(i)));
            expected.append(guid);
        }
    }
    // The dates rise with the numbers, so the sorted list must equal the order added. Had an older
    // save landed last, the highest numbers would be missing.
    EXPECT_EQ(guidsInFile(archivePath), expected);
    // Nothing but the archive is left behind (atomic writes leave no temporary files).
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ShareHistoryArchivedItems")});
}

// A share whose item holds what no property list can (a NUL in its texts, a date beyond the years
// 1 to 9999) is left out with one log line; every other item, later ones too, is saved. Dates a
// clock set wrong gives (before 1932-12-13, after 2069-01-19) are saved as they are.
struct UnwritableCase
{
    const char *name;
    ShareHistoryItemModelPtr item;
    bool saved;
};

void PrintTo(const UnwritableCase &c, std::ostream *os) { *os << c.name; }

class ShareHistoryUnwritableItemTest : public ShareHistoryArchiverTest, public testing::WithParamInterface<UnwritableCase>
{
};

TEST_P(ShareHistoryUnwritableItemTest, OnlyThatItemIsLeftOutAndLaterSharesAreSaved)
{
    const UnwritableCase &c = GetParam();
    ShareHistoryArchiver archiver(archiveURL());
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("BEFORE"), kStart));
    // Starts after the first item, so that it hears only what the item under test and the later
    // one cause.
    WarningLog log;
    archiver.archiveShareHistoryItemModel(c.item);
    // Gives the item a save of its own before another is archived. Over both saves just one
    // warning is expected, so the item is not reported again each time the list is written.
    archiver.waitForPendingSaves();
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("AFTER"), kStart.addSecs(60)));
    archiver.waitForPendingSaves();

    ShareHistoryArchiver reader(archiveURL());
    QStringList expected{QStringLiteral("BEFORE"), QStringLiteral("AFTER")};
    // The place does not matter, as both lists are sorted as text below.
    if (c.saved)
        expected.insert(1, c.item->guid());
    QStringList inFile = guidsOf(reader.shareHistoryItems());
    // The reader orders by date, which would put the item of 1920 before BEFORE and that of 2070
    // after AFTER. Sorting both lists by text leaves only the question of which items are there.
    std::sort(inFile.begin(), inFile.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inFile, expected);
    for (const auto &item : reader.shareHistoryItems()) {
        // Matches only when the item was saved. Its date and name must then come back exactly, not
        // moved into some nearer range.
        if (item->guid() == c.item->guid()) {
            EXPECT_EQ(item->shareDate(), c.item->shareDate());
            EXPECT_EQ(item->shareDestinationName(), c.item->shareDestinationName());
        }
    }
    // Only this phrase is counted, so other warnings do not disturb the result.
    const auto leftOut = std::count_if(log.messages.cbegin(), log.messages.cend(), [](const QString &m) {
        return m.contains(QLatin1String("left out of the share history"));
    });
    EXPECT_EQ(leftOut, c.saved ? 0 : 1) << qPrintable(log.messages.join(QLatin1Char('\n')));
}

// Unlike makeItem it takes the destination name as it is, so that a case can put a NUL into the
// name or the guid alone.
ShareHistoryItemModelPtr itemWith(const QString &guid, const QString &name, const QDateTime &date)
{
    return ShareHistoryItemModel::itemWithShareDestinationName(name, QUrl::fromLocalFile(QStringLiteral("/captures/a.png")),
                                                               QUrl(QStringLiteral("https://example.com/a")), date, guid, QImage());
}

// The years 1920 and 2070 lie more than 2^31 seconds from the start of 2001, from which property
// list dates are counted, and still have to be saved. The year 12000 has five digits and cannot be
// written.
INSTANTIATE_TEST_SUITE_P(
    Table, ShareHistoryUnwritableItemTest,
    testing::Values(
        UnwritableCase{"DatedIn2070", itemWith(QStringLiteral("Y2070"), QStringLiteral("Folder"),
                                               QDateTime(QDate(2070, 3, 1), QTime(9, 30), QTimeZone::utc())), true},
        UnwritableCase{"DatedIn1920", itemWith(QStringLiteral("Y1920"), QStringLiteral("Folder"),
                                               QDateTime(QDate(1920, 3, 1), QTime(9, 30), QTimeZone::utc())), true},
        UnwritableCase{"DatedInYear12000", itemWith(QStringLiteral("Y12000"), QStringLiteral("Folder"),
                                                    QDateTime(QDate(12000, 1, 1), QTime(0, 0), QTimeZone::utc())), false},
        UnwritableCase{"NulInItsDestination", itemWith(QStringLiteral("NUL"), QStringLiteral("Team") + QChar(u'\0') + QStringLiteral("Drive"),
                                                       kStart.addSecs(30)), false},
        UnwritableCase{"NulInItsGuid", itemWith(QStringLiteral("N") + QChar(u'\0') + QStringLiteral("UL"), QStringLiteral("Folder"),
                                                kStart.addSecs(30)), false}),
    [](const testing::TestParamInfo<UnwritableCase> &caseInfo) { return std::string(caseInfo.param.name); });

// A full history from one output stores that output's icon once: it stays small, and a reader of
// plain binary property lists (libplist, as earlier builds read it) finds the icon in every item.
TEST_F(ShareHistoryArchiverTest, AFullHistoryFromOneOutputStoresItsIconOnce)
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the border that the loops leave out has to be filled
    // first.
    icon.fill(Qt::transparent);
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x)
            icon.setPixel(x, y, qRgba(x * 8, y * 8, 120, 255));
    {
        // The block ends the archiver and with it the last save, so the bytes read next are the
        // complete file.
        ShareHistoryArchiver archiver(archiveURL());
        for (int i = 0; i < 500; ++i)
            archiver.archiveShareHistoryItemModel(ShareHistoryItemModel::itemWithShareDestinationName(
                QStringLiteral("File"), QUrl::fromLocalFile(QStringLiteral("/captures/capture %1.png").arg(i)),
                QUrl::fromLocalFile(QStringLiteral("/shared/capture %1.png").arg(i)), kStart.addSecs(i),
                QStringLiteral("ICON-%1").arg(i, 3, 10, QLatin1Char('0')), icon));
    }
    const QByteArray bytes = readBytes(archivePath);
    EXPECT_LT(bytes.size(), 300 * 1024);
    // The tighter of the two bounds: 500 * 200 is 100000 bytes for the whole file, the icon
    // included.
    EXPECT_LT(bytes.size(), 500 * 200) << "more than 200 bytes an item";

    // Read as a plain property list, without the archiver's classes: $top leads to root, root to
    // NS.objects, and each entry there is an item with its coded fields.
    const auto plist = QRXPropertyList::deserialize(bytes);
    ASSERT_TRUE(plist.ok()) << qPrintable(plist.error().localizedFailureReason());
    const QVariantList items = plist.value().toMap().value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"))
                                   .toMap().value(QStringLiteral("NS.objects")).toList();
    ASSERT_EQ(items.size(), 500);
    const QByteArray firstIcon = items.constFirst().toMap().value(QStringLiteral("profileIconKey")).toByteArray();
    // An empty icon would make the comparison of all items below true without showing anything.
    EXPECT_FALSE(firstIcon.isEmpty());
    // The icon's bytes occur once in the file although all 500 items have them, as a binary
    // property list can refer to one stored object from many places.
    EXPECT_EQ(bytes.count(firstIcon), 1);
    for (const QVariant &item : items)
        EXPECT_EQ(item.toMap().value(QStringLiteral("profileIconKey")).toByteArray(), firstIcon);

    ShareHistoryArchiver reader(archiveURL());
    ASSERT_EQ(reader.shareHistoryItems().size(), 500);
    EXPECT_EQ(reader.shareHistoryItems().constLast()->profileIcon().size(), icon.size());
}

TEST_F(ShareHistoryArchiverTest, TheFirstFolderGivenWinsForTheWholeProcess)
{
    const QString other = ShareHistoryTestEnvironment::newFolder(QStringLiteral("other"));
    // Takes the folder and not the file: the archiver adds the archive's name itself, as
    // archiveURL shows below. The first caller decides for the whole process, so no other test
    // here may ask for the shared archiver.
    ShareHistoryArchiver &shared = ShareHistoryArchiver::sharedArchiverWithUrl(QUrl::fromLocalFile(folder));
    ShareHistoryArchiver &again = ShareHistoryArchiver::sharedArchiverWithUrl(QUrl::fromLocalFile(other));
    EXPECT_EQ(&shared, &again);
    EXPECT_EQ(again.archiveURL(), archiveURL());
    again.archiveShareHistoryItemModel(makeItem(QStringLiteral("SHARED"), kStart));
    again.waitForPendingSaves();
    EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("SHARED")});
    // The folder given second is ignored altogether; not even an empty archive is written there.
    EXPECT_TRUE(QDir(other).isEmpty());
}

// ---- damaged and foreign archives -------------------------------------------------------------

struct BadArchive
{
    const char *name;
    QByteArray bytes;
};

QByteArray withField(const QByteArray &archive, const QString &key, const QVariant &value)
{
    // Edits the first item's coded fields in place.
    QVariantMap plist = QRXPropertyList::deserialize(archive).value().toMap();
    // Each value() gives a copy, so a change to the innermost map does not reach the outer ones.
    // The levels are unpacked from the outside in and put back from the inside out; leaving out
    // one insert would lose the edit.
    QVariantMap top = plist.value(QStringLiteral("$top")).toMap();
    QVariantMap array = top.value(QStringLiteral("root")).toMap();
    QVariantList items = array.value(QStringLiteral("NS.objects")).toList();
    QVariantMap item = items.value(0).toMap();
    item.insert(key, value);
    // Needs an archive of at least one item.
    items[0] = item;
    array.insert(QStringLiteral("NS.objects"), items);
    top.insert(QStringLiteral("root"), array);
    plist.insert(QStringLiteral("$top"), top);
    return QRXPropertyList::serialize(plist, QRXPropertyList::Format::Binary).value();
}

std::vector<BadArchive> badArchives()
{
    // Two good items, so that an archive damaged in part still holds something that could wrongly
    // be read.
    const QByteArray good = archiveOf({makeItem(QStringLiteral("OLD-1"), kStart), makeItem(QStringLiteral("OLD-2"), kStart)});
    // An object that can be archived but is not a history item: the archive itself is sound and
    // only the class in it is foreign.
    auto capture = std::make_shared<QRXSharingCaptureInfo>();
    const auto captures = QRXKeyedArchiver::archivedData(QVariant(QVariantList{QVariant::fromValue(QRXObjectPtr(capture))}));
    // With the wrong field type only the first item is spoiled, yet the whole archive is expected
    // to read as empty, not as the one item left.
    return {
        {"garbage", QByteArray("this is not an archive at all")},
        {"truncated", good.left(good.size() / 2)},
        {"another class", captures.value()},
        {"root is one item", QRXKeyedArchiver::archivedData(*makeItem(QStringLiteral("ONE"), kStart)).value()},
        {"array with a string", QRXKeyedArchiver::archivedData(QVariant(QVariantList{QStringLiteral("x")})).value()},
        {"field of the wrong type", withField(good, QStringLiteral("guidKey"), qint64(7))},
        {"plain property list", QRXPropertyList::serialize(QVariantList{qint64(1)}, QRXPropertyList::Format::XML).value()},
    };
}

TEST_F(ShareHistoryArchiverTest, ADamagedOrForeignArchiveReadsAsEmptyAndStaysUntilTheNextSave)
{
    for (const BadArchive &bad : badArchives()) {
        SCOPED_TRACE(bad.name);
        writeBytes(archivePath, bad.bytes);
        // The archiver below loads while it is constructed, so the log has to be listening first.
        WarningLog log;
        ShareHistoryArchiver archiver(archiveURL());
        EXPECT_TRUE(archiver.shareHistoryItems().isEmpty());
        EXPECT_EQ(log.messages.size(), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
        archiver.waitForPendingSaves();
        // Neither loading nor waiting may touch the file: as long as nothing is archived, the
        // damaged bytes stay as they were.
        EXPECT_EQ(readBytes(archivePath), bad.bytes);

        archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("FRESH"), kStart));
        archiver.waitForPendingSaves();
        EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("FRESH")});
    }
}

// A history that cannot be read is never lost: the next save moves it aside, renamed with its
// date, and the warning says what the file held.
struct KeptArchive
{
    const char *name;
    QByteArray bytes;
    const char *kind;     // as the warning names it
    bool kept;            // an empty file has nothing to keep
};

void PrintTo(const KeptArchive &testCase, std::ostream *os) { *os << testCase.name; }

class ShareHistoryDamagedArchiveTest : public ShareHistoryArchiverTest, public testing::WithParamInterface<KeptArchive>
{
};

TEST_P(ShareHistoryDamagedArchiveTest, IsKeptBesideTheNewOneRenamedWithItsDate)
{
    writeBytes(archivePath, GetParam().bytes);
    // The suffix of the kept file comes from this modification time and not from the moment of the
    // save.
    const QDateTime changed(QDate(2025, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    {
        QFile file(archivePath);
        // The file has to be open for its time to be set. ReadWrite keeps the bytes, where
        // WriteOnly alone would empty the file. The block closes it before the archiver opens it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    }
    WarningLog log;
    ShareHistoryArchiver archiver(archiveURL());
    // Nothing has been asked of the archiver yet: the one warning comes from its construction.
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages.first().contains(QStringLiteral("(it holds %1)").arg(QLatin1String(GetParam().kind))))
        << qPrintable(log.messages.first());
    // A complaint about invalid XML is allowed only for content that is XML; for binary data it
    // would mislead whoever reads the log.
    EXPECT_FALSE(log.messages.first().contains(QLatin1String("not a valid XML")) && QByteArray(GetParam().kind) != "XML")
        << qPrintable(log.messages.first());

    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("FRESH"), kStart));
    archiver.deleteAllShareHistoryItems();   // a second save keeps nothing more
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("NEWER"), kStart));
    archiver.waitForPendingSaves();
    EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("NEWER")});
    // 2025-03-04 at 05:06:07 UTC gives the suffix 2025-03-04-050607.
    const QString kept = archivePath + QStringLiteral(".damaged-2025-03-04-050607");
    const QStringList beside = QDir(folder).entryList(QDir::Files, QDir::Name);
    if (GetParam().kept) {
        // Three saves were asked for and only one kept file exists: once the damaged file is moved
        // aside, the archives that follow are the archiver's own and are simply replaced.
        EXPECT_EQ(beside, (QStringList{QStringLiteral("ShareHistoryArchivedItems"),
                                       QStringLiteral("ShareHistoryArchivedItems.damaged-2025-03-04-050607")}));
        EXPECT_EQ(readBytes(kept), GetParam().bytes);
    } else {
        EXPECT_EQ(beside, QStringList{QStringLiteral("ShareHistoryArchivedItems")});
    }
}

// The first two give their length because their bytes may include a NUL, at which a plain literal
// would end. A file that begins with "bplist" is named a binary property list even when cut short
// or of an unknown version. The last case is well-formed XML that is no archive, and it is kept
// all the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareHistoryDamagedArchiveTest,
    testing::Values(KeptArchive{"binaryGarbage", QByteArray("\x89\x01\xff\xfe garbage \x00\x07", 16),
                                "data that is neither XML nor a binary property list", true},
                    KeptArchive{"truncatedBinary", QByteArray("bplist00\xd1\x01\x02", 11), "a binary property list", true},
                    KeptArchive{"unknownBinaryVersion", QByteArray("bplist17 whatever"), "a binary property list", true},
                    KeptArchive{"brokenXml", QByteArray("<?xml version=\"1.0\"?><plist><array><string>"), "XML", true},
                    KeptArchive{"foreignPropertyList", QByteArray("<?xml version=\"1.0\"?><plist><array/></plist>"), "XML", true}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// An empty archive file is an empty history, as a missing one is: nothing is said, nothing kept
// beside the next save.
TEST_F(ShareHistoryArchiverTest, AnEmptyArchiveIsAnEmptyHistoryWithoutAWord)
{
    writeBytes(archivePath, QByteArray());
    WarningLog log;
    ShareHistoryArchiver archiver(archiveURL());
    EXPECT_TRUE(archiver.shareHistoryItemsNewestFirst().isEmpty());
    EXPECT_TRUE(log.messages.isEmpty()) << qPrintable(log.messages.join(u'\n'));
    archiver.waitForPendingSaves();
    EXPECT_TRUE(QFileInfo::exists(archivePath));   // until the next save
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("FRESH"), kStart));
    archiver.waitForPendingSaves();
    EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("FRESH")});
    // No ".damaged-" file appears next to the archive, since an empty file does not count as a
    // damaged one.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList{QStringLiteral("ShareHistoryArchivedItems")});
    EXPECT_TRUE(log.messages.isEmpty()) << qPrintable(log.messages.join(u'\n'));
}

TEST_F(ShareHistoryArchiverTest, ADamagedArchiveKeptTwiceInOneSecondKeepsBoth)
{
    // Both rounds set the same time, so both want the same name for the kept file.
    const QDateTime changed(QDate(2025, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    for (const QByteArray &bytes : {QByteArray("first damage"), QByteArray("second damage")}) {
        // In the second round this overwrites the good archive that the first round saved; the
        // first damaged file already lies beside it.
        writeBytes(archivePath, bytes);
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
        // Closed by hand because the object lives until the end of the round, while the archiver
        // opens and moves the file before that.
        file.close();
        WarningLog log;
        ShareHistoryArchiver archiver(archiveURL());
        archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("FRESH"), kStart));
        archiver.waitForPendingSaves();
    }
    EXPECT_EQ(readBytes(archivePath + QStringLiteral(".damaged-2025-03-04-050607")), QByteArray("first damage"));
    // The name is taken by then, so the second file gets "-2" at its end instead of replacing the
    // first.
    EXPECT_EQ(readBytes(archivePath + QStringLiteral(".damaged-2025-03-04-050607-2")), QByteArray("second damage"));
}

// A named pipe under the archive's name would block its open for ever: it reads as empty at once,
// and the next save puts a real archive in its place.
TEST_F(ShareHistoryArchiverTest, AnArchiveThatIsANamedPipeReadsAsEmptyAtOnce)
{
    // mkfifo is a system call wrapper that takes the path in the file system's own encoding, hence
    // encodeName. Nothing ever writes to the pipe, so a load that opened it for reading would hang
    // this test rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(archivePath).constData(), 0600), 0);
    WarningLog log;
    ShareHistoryArchiver archiver(archiveURL());
    EXPECT_TRUE(archiver.shareHistoryItems().isEmpty());
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages.first().contains(QLatin1String("It is a named pipe, not a regular file."))) << qPrintable(log.messages.first());
    archiver.archiveShareHistoryItemModel(makeItem(QStringLiteral("FRESH"), kStart));
    archiver.waitForPendingSaves();
    // Reading back works only because the save put a regular file where the pipe was.
    EXPECT_EQ(guidsInFile(archivePath), QStringList{QStringLiteral("FRESH")});
}

TEST_F(ShareHistoryArchiverTest, AnArchiveThatIsAFolderReadsAsEmpty)
{
    ASSERT_TRUE(QDir().mkpath(archivePath));
    // Only the load is tried; nothing is archived, so no save has to deal with the folder in its
    // way.
    ShareHistoryArchiver archiver(archiveURL());
    EXPECT_TRUE(archiver.shareHistoryItems().isEmpty());
}

} // namespace
