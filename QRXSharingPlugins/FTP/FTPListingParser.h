#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QVariantMap>

#include <optional>

namespace qrx {

// Keys of a listing entry. Every entry has a name and a type; the other keys appear when the line
// carries that information.
inline constexpr char kCFFTPResourceName[] = "kCFFTPResourceName";     // string
inline constexpr char kCFFTPResourceType[] = "kCFFTPResourceType";     // integer, a dirent type (4 folder, 8 file, 10 link)
inline constexpr char kCFFTPResourceSize[] = "kCFFTPResourceSize";     // 64-bit integer, bytes
inline constexpr char kCFFTPResourceModDate[] = "kCFFTPResourceModDate"; // date (the server's clock, taken as UTC)
inline constexpr char kCFFTPResourceMode[] = "kCFFTPResourceMode";     // integer, permission bits (Unix lines)
inline constexpr char kCFFTPResourceOwner[] = "kCFFTPResourceOwner";   // string (Unix lines)
inline constexpr char kCFFTPResourceGroup[] = "kCFFTPResourceGroup";   // string (Unix lines)
inline constexpr char kCFFTPResourceLink[] = "kCFFTPResourceLink";     // string, a link's target

// Reads the lines of an FTP LIST reply in the two common formats: Unix ("ls -l") and DOS/Windows.
class FTPListingParser
{
public:
    // Takes one line from the front of data (up to and including its line feed; a last line
    // without one counts as a whole line). Returns the number of bytes taken, 0 when data is empty;
    // entry receives the parsed entry, or std::nullopt for a line that is not an entry ("total 12",
    // blank or unknown lines).
    static qsizetype parseResourceListing(QByteArrayView data, std::optional<QVariantMap> *entry,
                                          QDate today = QDate::currentDate());

    // One line without its line end.
    static std::optional<QVariantMap> parseLine(const QString &line, QDate today = QDate::currentDate());
};

} // namespace qrx
