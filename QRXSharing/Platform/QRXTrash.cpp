#include "QRXTrash.h"

#include "QRXFileName.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace qrx {

namespace {

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status {};
    if (::lstat(QRXFileName::encode(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// The device of the path, or of its nearest existing parent when it does not exist yet.
std::optional<dev_t> deviceOfNearestExisting(QString path)
{
    while (!path.isEmpty()) {
        if (const auto status = linkStatus(path))
            return status->st_dev;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return std::nullopt;
}

// A private folder of the user: created (mode 0700) when missing, refused when it is a link or
// belongs to someone else.
bool ensurePrivateFolder(const QString &path)
{
    if (::mkdir(QRXFileName::encode(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const auto status = linkStatus(path);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::getuid();
}

bool ensureTrashLayout(const QString &trash)
{
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files"))
        && ensurePrivateFolder(trash + QStringLiteral("/info"));
}

// The top folder of the file system that holds path: the last parent on the same device.
QString mountTop(const QString &path, dev_t device)
{
    QString top = path;
    for (;;) {
        const QString parent = QFileInfo(top).path();
        if (parent == top)
            return top;
        const auto status = linkStatus(parent);
        if (!status || status->st_dev != device)
            return top;
        top = parent;
    }
}

struct TrashLocation
{
    QString folder;
    QString topFolder;   // empty for the home Trash, whose info files hold absolute paths
};

std::optional<TrashLocation> trashFor(const QString &source, dev_t sourceDevice)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) {
        const QString homeTrash = QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
        if (deviceOfNearestExisting(homeTrash) == sourceDevice) {
            if (!QDir().mkpath(dataHome) || !ensureTrashLayout(homeTrash))
                return std::nullopt;
            return TrashLocation{homeTrash, {}};
        }
    }

    const QString top = mountTop(source, sourceDevice);
    const QString uid = QString::number(::getuid());
    const QString base = top == QLatin1String("/") ? QString() : top;
    // An administrator-made ".Trash" counts only as a real folder with the sticky bit set.
    const QString shared = base + QStringLiteral("/.Trash");
    if (const auto status = linkStatus(shared); status && S_ISDIR(status->st_mode) && (status->st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (ensureTrashLayout(mine))
            return TrashLocation{mine, top};
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    if (ensureTrashLayout(own))
        return TrashLocation{own, top};
    return std::nullopt;
}

} // namespace

bool QRXTrash::trashItem(const QString &path, QString *trashedPath)
{
    if (path.isEmpty())
        return false;
    const QString source = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString name = QFileInfo(source).fileName();
    const auto sourceStatus = linkStatus(source);
    if (!sourceStatus || name.isEmpty())
        return false;

    const auto trash = trashFor(source, sourceStatus->st_dev);
    if (!trash)
        return false;
    // The Trash itself, or a folder holding it, cannot be moved into it.
    if (trash->folder == source || trash->folder.startsWith(source + QLatin1Char('/')))
        return false;

    // The info file is made first, exclusively: it reserves the name in the Trash.
    QString trashedName = name;
    QFile infoFile;
    for (int counter = 2;; ++counter) {
        const QString target = trash->folder + QStringLiteral("/files/") + trashedName;
        infoFile.setFileName(trash->folder + QStringLiteral("/info/") + trashedName + QStringLiteral(".trashinfo"));
        if (!linkStatus(target) && infoFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!linkStatus(target) && !infoFile.exists())
            return false;   // the info folder cannot be written
        trashedName = name + QLatin1Char('.') + QString::number(counter);
    }

    const QString originalPath = trash->topFolder.isEmpty() || trash->topFolder == QLatin1String("/")
                                     ? source
                                     : source.mid(trash->topFolder.size() + 1);
    const QByteArray info = QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(originalPath, "/")
                          + QByteArrayLiteral("\nDeletionDate=")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8()
                          + QByteArrayLiteral("\n");
    const bool written = infoFile.write(info) == info.size();
    infoFile.close();
    const QString target = trash->folder + QStringLiteral("/files/") + trashedName;
    if (!written || ::rename(QRXFileName::encode(source).constData(), QRXFileName::encode(target).constData()) != 0) {
        infoFile.remove();
        return false;
    }
    if (trashedPath)
        *trashedPath = target;
    return true;
}

} // namespace qrx
