/*
 * Checks how a share history item survives keyed archiving and which texts it derives from its
 * date and file URL. Archives are looked at from two sides: codedFields reads the raw property
 * list to see which keys were written, while roundTrip decodes through the unarchiver and hands
 * back a new item to compare. The two archiving tests call registerFrameworkClasses before they
 * use the archiver; the date and filename tests only build items and read one property.
 */
#include <QRXSharing/Platform/QRXClassRegistry.h>
#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/QRXSharingOutputRegistry.h>
#include <QRXSharing/ShareHistory/ShareHistoryItemModel.h>

#include <QTimeZone>

#include <algorithm>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// Class names the unarchiver is told to accept; roundTrip and the test that alters an archive by
// hand pass this same set.
const QSet<QString> kAllowed{QStringLiteral("ShareHistoryItemModel")};

// Red follows the column and green the row: x 15 gives 240 and y 7 gives 224, so both fit in a
// byte and no two pixels share a colour. Columns 8 to 15 get alpha 128, so the round trip covers
// partial transparency too.
QImage makeIcon()
{
    QImage icon(16, 8, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            icon.setPixel(x, y, qRgba(x * 16, y * 32, 200, x < 8 ? 255 : 128));
    return icon;
}

// Half-transparent pixels may come back premultiplied, so colours are compared within rounding.
int largestChannelDifference(const QImage &a, const QImage &b)
{
    // Both sides go to one non-premultiplied format, so the channels are compared on the same
    // scale.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    // The bounds come from the first image alone, so the caller has to establish equal sizes
    // first.
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// The coded fields of an archived item, as they stand in the file.
QVariantMap codedFields(const QByteArray &archive)
{
    // An archive that cannot be parsed becomes an empty map, and so does a missing key, so the
    // caller then sees no fields at all.
    const QVariantMap plist = QRXPropertyList::deserialize(archive).valueOr({}).toMap();
    return plist.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root")).toMap();
}

std::shared_ptr<ShareHistoryItemModel> roundTrip(const ShareHistoryItemModel &item)
{
    // The EXPECT macros record a failure and carry on, as gtest's ASSERT macros need a void
    // function. A failed decode therefore comes back as a null pointer, which callers must check
    // before they dereference it.
    const auto data = QRXKeyedArchiver::archivedData(item);
    EXPECT_TRUE(data.ok());
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<ShareHistoryItemModel>(data.valueOr({}), kAllowed);
    EXPECT_TRUE(decoded.ok());
    return decoded.valueOr(nullptr);
}

TEST(ShareHistoryItemModel, CodesItsFieldsUnderTheirKeysWithTheIconAsTIFF)
{
    registerFrameworkClasses();
    const QDateTime date(QDate(2024, 3, 5), QTime(15, 7, 9), QTimeZone::utc());
    // The space in the path and the escaped one in the query show whether URL encoding survives
    // the archive.
    const ShareHistoryItemModel item(QStringLiteral("My FTP"), QUrl::fromLocalFile(QStringLiteral("/captures/a b.mp4")),
                                     QUrl(QStringLiteral("https://example.com/v/1?x=%20")), date,
                                     QStringLiteral("0D3C5E2A-1111-4222-8333-944455556666"), makeIcon());

    const QByteArray archive = QRXKeyedArchiver::archivedData(item).value();
    const QVariantMap fields = codedFields(archive);
    // Comparing whole sets catches an extra key as well as a missing one.
    EXPECT_EQ(QSet<QString>(fields.keyBegin(), fields.keyEnd()),
              (QSet<QString>{QStringLiteral("$class"), QStringLiteral("shareDestinationNameKey"),
                             QStringLiteral("fileURLKey"), QStringLiteral("uploadURLKey"), QStringLiteral("shareDateKey"),
                             QStringLiteral("guidKey"), QStringLiteral("profileIconKey")}));
    const QByteArray tiff = fields.value(QStringLiteral("profileIconKey")).toByteArray();
    // The two prefixes mark little-endian and big-endian TIFF, so either byte order is accepted.
    EXPECT_TRUE(tiff.startsWith("II*\0") || tiff.startsWith("MM\0*")) << tiff.left(4).toHex().constData();

    const auto back = roundTrip(item);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shareDestinationName(), item.shareDestinationName());
    EXPECT_EQ(back->fileURL(), item.fileURL());
    EXPECT_EQ(back->uploadURL(), item.uploadURL());
    EXPECT_EQ(back->shareDate(), date);
    EXPECT_EQ(back->guid(), item.guid());
    ASSERT_EQ(back->profileIcon().size(), QSize(16, 8));
    // At alpha 128 a blue of 200 premultiplies to about 100.4, is stored as 100 and comes back as
    // 199, hence the small allowance.
    EXPECT_LE(largestChannelDifference(back->profileIcon(), makeIcon()), 2);
    // Written again, a decoded icon keeps the very bytes it was read from.
    EXPECT_EQ(codedFields(QRXKeyedArchiver::archivedData(*back).value()).value(QStringLiteral("profileIconKey")).toByteArray(),
              tiff);
}

TEST(ShareHistoryItemModel, NoIconOrAnUnreadableOneDecodesAsNoIcon)
{
    registerFrameworkClasses();
    const ShareHistoryItemModel item(QStringLiteral("Folder"), QUrl::fromLocalFile(QStringLiteral("/c/x.png")), QUrl(),
                                     QDateTime(), QString(), QImage());
    const QByteArray archive = QRXKeyedArchiver::archivedData(item).value();
    // A null icon and an empty upload URL leave no key in the archive, and the missing keys decode
    // to a null icon and an empty URL.
    EXPECT_FALSE(codedFields(archive).contains(QStringLiteral("profileIconKey")));
    EXPECT_FALSE(codedFields(archive).contains(QStringLiteral("uploadURLKey")));
    const auto back = roundTrip(item);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->profileIcon().isNull());
    EXPECT_TRUE(back->uploadURL().isEmpty());
    EXPECT_TRUE(back->guid().isNull());

    // Bytes that are no image leave the item without an icon; the rest still decodes.
    QVariantMap plist = QRXPropertyList::deserialize(archive).value().toMap();
    // toMap returns copies, so the edited root has to be put back into top, and top into the
    // plist, or the change would be lost.
    QVariantMap top = plist.value(QStringLiteral("$top")).toMap();
    QVariantMap fields = top.value(QStringLiteral("root")).toMap();
    // The explicit length of 22 keeps the embedded zero byte, where a plain C string would end.
    fields.insert(QStringLiteral("profileIconKey"), QByteArray("II*\0 not really a TIFF", 22));
    top.insert(QStringLiteral("root"), fields);
    plist.insert(QStringLiteral("$top"), top);
    const auto decoded = QRXKeyedUnarchiver::unarchivedObjectOfClass<ShareHistoryItemModel>(
        QRXPropertyList::serialize(plist, QRXPropertyList::Format::Binary).value(), kAllowed);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded.value()->profileIcon().isNull());
    EXPECT_EQ(decoded.value()->shareDestinationName(), QLatin1String("Folder"));
}

TEST(ShareHistoryItemModel, DateTextInTheLocaleAndTimeZone)
{
    // The test process runs with TZ=UTC and the locale en_US.
    const struct
    {
        // Seconds are cut off, so 15:07:59 reads 3:07PM. Hour 0 shows as 12 AM and hour 12 as 12
        // PM. 01:30 at five hours east of UTC is 20:30 of the day before, and an invalid date
        // gives an empty text.
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(15, 7, 59), QTimeZone::utc()), "March 5 at 3:07PM"},
        {QDateTime(QDate(2023, 12, 31), QTime(0, 5), QTimeZone::utc()), "December 31 at 12:05AM"},
        {QDateTime(QDate(2024, 7, 4), QTime(12, 0), QTimeZone::utc()), "July 4 at 12:00PM"},
        // Shown in the local zone, whatever zone the date was made in.
        {QDateTime(QDate(2024, 1, 10), QTime(1, 30), QTimeZone(5 * 3600)), "January 9 at 8:30PM"},
        {QDateTime(), ""},
    };
    for (const auto &c : cases) {
        const ShareHistoryItemModel item(QString(), QUrl(), QUrl(), c.date, QString(), QImage());
        EXPECT_EQ(item.shareDateString(), QLatin1String(c.text)) << c.date.toString(Qt::ISODate).toStdString();
    }
}

TEST(ShareHistoryItemModel, FilenameIsTheLastComponentWithoutItsExtension)
{
    const struct
    {
        // Only the last suffix goes, so archive.tar.gz keeps its .tar, and a name whose only dot
        // is the leading one stays whole.
        const char *path;
        const char *filename;
    } cases[] = {
        {"/captures/Capture 1.png", "Capture 1"},
        {"/captures/archive.tar.gz", "archive.tar"},
        {"/captures/no-extension", "no-extension"},
        {"/captures/.hidden", ".hidden"},
    };
    for (const auto &c : cases) {
        const ShareHistoryItemModel item(QString(), QUrl::fromLocalFile(QString::fromUtf8(c.path)), QUrl(), QDateTime(),
                                         QString(), QImage());
        EXPECT_EQ(item.filename(), QString::fromUtf8(c.filename)) << c.path;
    }
}

} // namespace
