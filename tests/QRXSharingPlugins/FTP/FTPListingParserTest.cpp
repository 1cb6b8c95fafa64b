/*
 * Checks how FTP folder listings turn into entries, at two levels. Single lines go to the line
 * parser together with a fixed "today", and every value of the resulting map is compared,
 * including which keys must be absent. Whole replies go to the manager's listing call, which takes
 * no day, so there only the names and their order are compared. Both Unix and DOS layouts are
 * covered at each level, as are lines that hold no entry and empty data.
 */
#include <QRXSharingPlugins/FTP/FTPListingParser.h>
#include <QRXSharingPlugins/FTP/FTPManager.h>

#include <QDateTime>
#include <QTimeZone>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// Unix lines with a time carry no year, so the parser needs a day to work it out from. With this
// one, "Apr 30 09:07" falls in 2024 and "Nov 11 10:00", which would lie ahead, falls in 2023.
const QDate kToday(2024, 5, 6);

// Expected dates are built in UTC, so the comparison does not depend on the time zone of the
// machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

struct LineCase
{
    const char *line;
    const char *name;
    // In the table 8 stands for a file, 4 for a folder and 10 for a symbolic link.
    int type;
    // Needs 64 bits: one case has 5368709120 bytes. A DOS folder line shows no size and is
    // expected to give 0.
    qint64 size;
    QDateTime date;
    // Permission bits as an octal number, absent for DOS lines. "-rwxr-sr-t+" gives 03755: 0755
    // for the plain rights, 02000 for the "s" in the group part and 01000 for the "t"; the "+"
    // adds nothing.
    std::optional<int> mode = std::nullopt;
    std::optional<const char *> owner = std::nullopt;
    std::optional<const char *> group = std::nullopt;
    std::optional<const char *> link = std::nullopt;
};

TEST(FTPListingParserTest, UnixAndDosLinesGiveTheirEntries)
{
    // DOS times use a 12-hour clock: 12:15AM is 00:15, 12:00PM is 12:00 and 09:07PM is 21:07. The
    // two-digit years 99 and 24 mean 1999 and 2024.
    const LineCase cases[] = {
        // Unix: the server used by the tests, then other common servers.
        {"-rw-r--r--   1 owner    group        1234 Apr 30 09:07 shot.png\r\n", "shot.png", 8, 1234,
         utc(2024, 4, 30, 9, 7), 0644, "owner", "group"},
        {"drwxr-xr-x   2 owner    group        4096 Dec 24  2021 Old Shots\r\n", "Old Shots", 4, 4096,
         utc(2021, 12, 24), 0755, "owner", "group"},
        {"-rw-------    1 1000     1000     5368709120 Jan 02 23:59 big video.mov\n", "big video.mov", 8,
         5368709120LL, utc(2024, 1, 2, 23, 59), 0600, "1000", "1000"},
        // A time for a date after today belongs to last year.
        {"-rw-r--r-- 1 ftp ftp 10 Nov 11 10:00 last-year.txt", "last-year.txt", 8, 10, utc(2023, 11, 11, 10, 0),
         0644, "ftp", "ftp"},
        {"lrwxrwxrwx   1 root     root            7 Mar  3  2020 latest -> shots/1", "latest", 10, 7,
         utc(2020, 3, 3), 0777, "root", "root", "shots/1"},
        {"-rwxr-sr-t+  1 owner group 1 Feb 29 2024 sticky", "sticky", 8, 1, utc(2024, 2, 29), 03755, "owner",
         "group"},
        {"-rw-r--r--   1 owner           12 May  1 08:00 no-group.txt", "no-group.txt", 8, 12,
         utc(2024, 5, 1, 8, 0), 0644, "owner"},
        {"-rw-r--r--   1 owner group 3 May  1 08:00 caf\xc3\xa9 \xe6\x97\xa5.png", "caf\xc3\xa9 \xe6\x97\xa5.png", 8,
         3, utc(2024, 5, 1, 8, 0), 0644, "owner", "group"},
        // DOS / Windows servers.
        {"04-30-24  09:07PM       <DIR>          My Folder\r\n", "My Folder", 4, 0, utc(2024, 4, 30, 21, 7)},
        {"12-31-99  12:15AM                 2048 report.docx\r\n", "report.docx", 8, 2048, utc(1999, 12, 31, 0, 15)},
        {"01-02-2023  12:00PM           7340032 clip.mp4", "clip.mp4", 8, 7340032, utc(2023, 1, 2, 12, 0)},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<QVariantMap> entry;
        const QByteArray data(c.line);
        // The return value is the number of bytes used up. It covers the line ending where there
        // is one, and the whole text where there is none.
        EXPECT_EQ(FTPListingParser::parseResourceListing(data, &entry, kToday), data.size());
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->value(QLatin1String(kCFFTPResourceName)).toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(entry->value(QLatin1String(kCFFTPResourceType)).toInt(), c.type);
        EXPECT_EQ(entry->value(QLatin1String(kCFFTPResourceSize)).toLongLong(), c.size);
        EXPECT_EQ(entry->value(QLatin1String(kCFFTPResourceModDate)).toDateTime(), c.date);
        // Compares the presence of the key before its value, so an owner that the line does not
        // show must be missing from the map and not just be an empty string.
        const auto expectOptional = [&](const char *key, const std::optional<QVariant> &expected) {
            EXPECT_EQ(entry->contains(QLatin1String(key)), expected.has_value()) << key;
            if (expected) {
                EXPECT_EQ(entry->value(QLatin1String(key)), *expected) << key;
            }
        };
        expectOptional(kCFFTPResourceMode, c.mode ? std::optional<QVariant>(*c.mode) : std::nullopt);
        expectOptional(kCFFTPResourceOwner,
                       c.owner ? std::optional<QVariant>(QString::fromUtf8(*c.owner)) : std::nullopt);
        expectOptional(kCFFTPResourceGroup,
                       c.group ? std::optional<QVariant>(QString::fromUtf8(*c.group)) : std::nullopt);
        expectOptional(kCFFTPResourceLink, c.link ? std::optional<QVariant>(QString::fromUtf8(*c.link)) : std::nullopt);
    }
}

TEST(FTPListingParserTest, LinesThatAreNoEntriesAreSkipped)
{
    for (const char *line : {"total 24\r\n", "\r\n", "   \n", "ls: cannot access: no such file\n",
                             "-rw-r--r-- 1 owner group 12 Foo 1 08:00 bad-month\n", "drwxr-xr-x 1 a b\n"}) {
        // Starts with a map in place, so the check below proves that the parser clears the entry
        // for a skipped line instead of leaving it alone.
        std::optional<QVariantMap> entry = QVariantMap{};
        // A skipped line still counts as used up in full, which is what lets a caller step over it
        // to the next line.
        EXPECT_EQ(FTPListingParser::parseResourceListing(QByteArrayView(line), &entry, kToday), qsizetype(strlen(line)))
            << line;
        EXPECT_FALSE(entry.has_value()) << line;
    }
    std::optional<QVariantMap> entry;
    // Zero bytes used means there was nothing to read.
    EXPECT_EQ(FTPListingParser::parseResourceListing(QByteArrayView(), &entry, kToday), 0);
}

// A whole reply: the "total" line is skipped, and the last line counts although no line feed ends it.
TEST(FTPListingParserTest, WholeListingKeepsOrderAndTheUnterminatedLastLine)
{
    // The last name contains a space and has no line ending, so it also shows that the name runs
    // to the end of the data.
    const QByteArray unix("total 8\r\n"
                          "drwxr-xr-x   2 owner    group        4096 Apr 30 09:07 sub\r\n"
                          "-rw-r--r--   1 owner    group           3 Apr 30 09:07 a.txt\r\n"
                          "-rw-r--r--   1 owner    group           5 Apr 30 09:07 last one.bin");
    const QByteArray dos("04-30-24  09:07PM       <DIR>          sub\r\n"
                         "04-30-24  09:08PM                    3 a.txt\r\n"
                         "04-30-24  09:09PM                    5 last one.bin");
    for (const QByteArray &data : {unix, dos}) {
        const QVariantList entries = FTPManager::createListingArrayFromDirectoryListingData(data);
        QStringList names;
        for (const QVariant &entry : entries)
            names << entry.toMap().value(QLatin1String(kCFFTPResourceName)).toString();
        EXPECT_EQ(names, (QStringList{QStringLiteral("sub"), QStringLiteral("a.txt"), QStringLiteral("last one.bin")}));
    }
    EXPECT_TRUE(FTPManager::createListingArrayFromDirectoryListingData(QByteArray()).isEmpty());
}

} // namespace
