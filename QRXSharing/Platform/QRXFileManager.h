#pragma once

#include "QRXError.h"

#include <QString>

#include <optional>
#include <utility>

namespace qrx {

// File operations with the system's own errors (domain NSPOSIXErrorDomain, the errno as code).
class QRXFileManager
{
public:
    enum class CopyMode {
        FailIfExists,   // an existing item at the destination makes the copy fail
        Replace,        // an existing file is replaced; a folder is never replaced
    };

    // Copies a file in the kernel where it can (no user-space buffer of the whole file), into a
    // temporary file beside the destination that takes the destination's name only once complete:
    // a failed copy (full disk, read error) leaves nothing under the final name and, when
    // replacing, the old file intact.
    static std::optional<QRXError> copyItem(const QString &source, const QString &destination, CopyMode mode);

    // Removes the temporary files of the copies this process is making at the moment. Safe in a
    // signal handler (it only reads fixed slots and unlinks): a host that ends on SIGINT, SIGTERM
    // or SIGHUP calls it first, so no half copy is left behind. (A copy killed outright leaves its
    // file to the next copy into that folder, which removes it.)
    static void removeTemporaryFilesOfCopiesInProgress();

    // A file name split where numbering goes, the way file managers split it: before the last dot,
    // unless that dot is one of the name's leading dots. The second part keeps its dot, so the two
    // parts always make the whole name again: "a.tar.gz" gives "a.tar" and ".gz", "trail." gives
    // "trail" and ".", ".hidden" gives ".hidden" and "".
    static std::pair<QString, QString> splitExtension(const QString &fileName);

    // The path of the item called `name` in `folder`. The name is always taken as a name: QDir's
    // filePath() hands a name that starts with ":" back unchanged (it reads it as a resource path),
    // which would put ":x.png" in the current folder instead of `folder`.
    static QString pathInFolder(const QString &folder, const QString &name);

    // Creates the folder with any missing parents.
    static std::optional<QRXError> createDirectory(const QString &path);

    // An error for errno, naming the item the operation was about.
    static QRXError posixError(int errorNumber, const QString &description);
};

} // namespace qrx
