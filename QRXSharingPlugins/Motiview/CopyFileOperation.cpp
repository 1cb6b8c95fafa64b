#include "CopyFileOperation.h"

#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXFileName.h>

#include <QDir>
#include <QFileInfo>

namespace qrx {

namespace {

bool isTaken(const QString &directory, const QString &name)
{
    // lstat: a dangling link still holds the name.
    return QRXFileName::linkStatus(QRXFileManager::pathInFolder(directory, name)).has_value();
}

} // namespace

QString CopyFileOperation::fileNameForURL(const QUrl &url, const QString &directory)
{
    const QString name = QFileInfo(url.path()).fileName();
    if (!isTaken(directory, name))
        return name;

    // Only the last extension is split off: "a.tar.gz" becomes "a.tar_1.gz", ".hidden" ".hidden_1".
    const auto [base, extension] = QRXFileManager::splitExtension(name);
    for (qint64 n = 1;; ++n) {
        const QString candidate = base + QStringLiteral("_%1").arg(n) + extension;
        if (!isTaken(directory, candidate))
            return candidate;
    }
}

} // namespace qrx
