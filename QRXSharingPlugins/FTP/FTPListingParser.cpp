/*
 * Turns the raw bytes of an FTP listing into one map per entry. parseResourceListing() cuts a line
 * off the front and decodes it, and parseLine() strips the line end and tries the Unix layout,
 * then the DOS one; both fill the same set of keys. No position is kept between calls: the caller
 * moves on by the returned byte count. The date passed as today matters only for Unix lines that
 * show a time instead of a year.
 */
#include "FTPListingParser.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace qrx {

namespace {

// dirent type numbers, the usual way to tell folders from files.
enum ResourceType { TypeFifo = 1, TypeCharDevice = 2, TypeFolder = 4, TypeBlockDevice = 6, TypeFile = 8, TypeLink = 10,
                    TypeSocket = 12 };

int monthNumber(const QString &name)
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    // Only the first three letters are compared, so "March" also gives 3; the caller checks the
    // length itself.
    return int(months.indexOf(name.left(3).toLower())) + 1; // 0 when unknown
}

std::optional<int> typeForModeCharacter(QChar c)
{
    switch (c.unicode()) {
    case '-': return TypeFile;
    case 'd': return TypeFolder;
    case 'l': return TypeLink;
    case 'b': return TypeBlockDevice;
    case 'c': return TypeCharDevice;
    case 'p': return TypeFifo;
    case 's': return TypeSocket;
    default: return std::nullopt;
    }
}

// "rwxr-x---" (with s/S/t/T in the execute places) as permission bits; nullopt when malformed.
std::optional<int> permissionBits(QStringView text)
{
    if (text.size() < 9)
        return std::nullopt;
    int mode = 0;
    for (int group = 0; group < 3; ++group) {
        const QChar r = text[group * 3], w = text[group * 3 + 1], x = text[group * 3 + 2];
        if ((r != u'r' && r != u'-') || (w != u'w' && w != u'-'))
            return std::nullopt;
        // Owner, group and others shift by 6, 3 and 0, so "rwxr-x---" gives 0700 + 0050 = 0750.
        const int shift = (2 - group) * 3;
        if (r == u'r')
            mode |= 4 << shift;
        if (w == u'w')
            mode |= 2 << shift;
        switch (x.unicode()) {
        case 'x': mode |= 1 << shift; break;
        case '-': break;
        // 04000 >> group is 04000 (setuid), 02000 (setgid) or 01000 (sticky). A small letter also
        // means execute, a capital one does not: "rwsr-xr-x" is 04755, "rwSr-xr-x" is 04655.
        case 's': case 't': mode |= (1 << shift) | (04000 >> group); break;
        case 'S': case 'T': mode |= 04000 >> group; break;
        default: return std::nullopt;
        }
    }
    return mode;
}

struct Token
{
    QString text;
    qsizetype end; // index just past the token in the line
};

QList<Token> tokens(const QString &line)
{
    QList<Token> result;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !line[i].isSpace())
            ++i;
        // Spaces at the end of the line leave an empty run, which is no token.
        if (i > start)
            result.append({line.mid(start, i - start), i});
    }
    return result;
}

std::optional<QVariantMap> parseUnixLine(const QString &line, QDate today)
{
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));

    const QList<Token> parts = tokens(line);
    // The search below starts at index 2 and needs three more tokens after it, hence at least six.
    if (parts.size() < 6)
        return std::nullopt;
    const QString &modeText = parts[0].text;
    // One type character and nine permission characters; some servers add an eleventh, such as "+"
    // for an access control list, which is accepted and ignored.
    if (modeText.size() < 10 || modeText.size() > 11)
        return std::nullopt;
    const std::optional<int> type = typeForModeCharacter(modeText[0]);
    const std::optional<int> mode = permissionBits(QStringView(modeText).mid(1, 9));
    if (!type || !mode)
        return std::nullopt;

    // The size is the number right before the month; what lies between the link count and the size
    // is the owner and (when present) the group.
    for (qsizetype i = 2; i + 3 < parts.size(); ++i) {
        // In "-rw-r--r-- 1 bob staff 1234 Jan 31 21:05 a.txt" the tokens at 2 and 3 are no
        // numbers, so the match comes at i = 4. The first match wins, which keeps a file name that
        // looks like a date from being taken for one.
        const int month = monthNumber(parts[i + 1].text);
        if (!number.match(parts[i].text).hasMatch() || month == 0 || parts[i + 1].text.size() != 3
            || !number.match(parts[i + 2].text).hasMatch())
            continue;
        const int day = parts[i + 2].text.toInt();
        const QString &timeOrYear = parts[i + 3].text;
        QDateTime modified;
        if (const QRegularExpressionMatch m = clock.match(timeOrYear); m.hasMatch()) {
            // Recent files show a time instead of a year: the most recent such date not after
            // tomorrow (servers may run a little ahead).
            QDate date(today.year(), month, day);
            // With today at 2024-01-10, "Dec 31" would be 2024-12-31, which is past 2024-01-11, so
            // it becomes 2023-12-31.
            if (date.isValid() && date > today.addDays(1))
                date = QDate(today.year() - 1, month, day);
            modified = QDateTime(date, QTime(m.captured(1).toInt(), m.captured(2).toInt()), QTimeZone::utc());
        } else if (year.match(timeOrYear).hasMatch()) {
            modified = QDateTime(QDate(timeOrYear.toInt(), month, day), QTime(0, 0), QTimeZone::utc());
        } else {
            continue;
        }

        // The name is everything after the single space that follows the time or year.
        qsizetype nameStart = parts[i + 3].end;
        if (nameStart < line.size())
            ++nameStart;
        QString name = line.mid(nameStart);
        if (name.isEmpty())
            return std::nullopt;

        QVariantMap entry;
        if (*type == TypeLink) {
            // Only links are split, so an ordinary file with an arrow in its name keeps the whole
            // name. "cur -> /srv/v2" gives the name "cur" and the link "/srv/v2".
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow >= 0) {
                entry.insert(QLatin1String(kCFFTPResourceLink), name.mid(arrow + 4));
                name.truncate(arrow);
            }
        }
        entry.insert(QLatin1String(kCFFTPResourceName), name);
        entry.insert(QLatin1String(kCFFTPResourceType), *type);
        entry.insert(QLatin1String(kCFFTPResourceMode), *mode);
        entry.insert(QLatin1String(kCFFTPResourceSize), parts[i].text.toLongLong());
        // An impossible date such as Feb 30 costs the entry only its date, not its place in the
        // list.
        if (modified.isValid())
            entry.insert(QLatin1String(kCFFTPResourceModDate), modified);
        // The position of the size tells which columns exist: at 2 there is neither owner nor
        // group, at 3 only an owner, from 4 on both.
        if (i >= 3)
            entry.insert(QLatin1String(kCFFTPResourceOwner), parts[2].text);
        if (i >= 4)
            entry.insert(QLatin1String(kCFFTPResourceGroup), parts[3].text);
        return entry;
    }
    return std::nullopt;
}

std::optional<QVariantMap> parseDosLine(const QString &line)
{
    // 01-31-24  09:05PM       <DIR>          Folder name
    // 2024-01-31  21:05                1234 file.txt (the same with an ISO date, some servers)
    static const QRegularExpression dos(QStringLiteral(
        "^\\s*(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+(<DIR>|\\d+)\\s(.+)$"));
    const QRegularExpressionMatch m = dos.match(line);
    if (!m.hasMatch())
        return std::nullopt;

    int yearValue = m.captured(3).toInt();
    // Two-digit years turn at 70: 69 becomes 2069, 70 becomes 1970.
    if (m.captured(3).size() == 2)
        yearValue += yearValue < 70 ? 2000 : 1900;
    int hour = m.captured(4).toInt();
    const QString meridiem = m.captured(6).toUpper();
    // 09 PM becomes 21 and 12 AM becomes 0, while 12 PM stays 12. Without a marker the hour is
    // taken as a 24-hour one.
    if (meridiem == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (meridiem == QLatin1String("AM") && hour == 12)
        hour = 0;
    const QDateTime modified(QDate(yearValue, m.captured(1).toInt(), m.captured(2).toInt()),
                             QTime(hour, m.captured(5).toInt()), QTimeZone::utc());

    // Padding before the name belongs to the column layout, not to the name.
    const QString name = m.captured(8).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const bool folder = m.captured(7) == QLatin1String("<DIR>");

    QVariantMap entry;
    entry.insert(QLatin1String(kCFFTPResourceName), name);
    entry.insert(QLatin1String(kCFFTPResourceType), folder ? int(TypeFolder) : int(TypeFile));
    // Folders have "<DIR>" in the size column, so they get 0.
    entry.insert(QLatin1String(kCFFTPResourceSize), folder ? qint64(0) : m.captured(7).toLongLong());
    if (modified.isValid())
        entry.insert(QLatin1String(kCFFTPResourceModDate), modified);
    return entry;
}

} // namespace

std::optional<QVariantMap> FTPListingParser::parseLine(const QString &line, QDate today)
{
    QString text = line;
    // A loop, because a line may end in both characters, "\r\n".
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.trimmed().isEmpty() || text.startsWith(QLatin1String("total ")))
        return std::nullopt;
    // The order does no harm to DOS lines: a line that starts with "01-31-24" has too short a
    // first token to be a Unix mode.
    if (std::optional<QVariantMap> entry = parseUnixLine(text, today))
        return entry;
    return parseDosLine(text);
}

qsizetype FTPListingParser::parseResourceListing(QByteArrayView data, std::optional<QVariantMap> *entry, QDate today)
{
    // Cleared before the early return, so that empty data does not leave the caller with the entry
    // of an earlier call.
    if (entry)
        entry->reset();
    if (data.isEmpty())
        return 0;
    const qsizetype lineFeed = data.indexOf('\n');
    // The line feed is counted, so the next call starts on the next line: "ab\r\ncd" takes 4
    // bytes, then 2. Data that is not empty yields at least 1, so a caller's loop moves forward
    // even over lines that are no entries.
    const qsizetype taken = lineFeed < 0 ? data.size() : lineFeed + 1;
    // Names are UTF-8 on the servers we meet; invalid bytes become replacement characters.
    const std::optional<QVariantMap> parsed = parseLine(QString::fromUtf8(data.first(taken)), today);
    if (entry)
        *entry = parsed;
    return taken;
}

} // namespace qrx
