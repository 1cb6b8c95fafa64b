#include "QRXRegularFile.h"

#include "QRXFileName.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrx {

namespace {

// What the item is, for the failure reason; empty for a kind without a common name.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return {};
}

QString couldNotOpen(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.")
        .arg(QRXFileName::displayName(name.isEmpty() ? path : name));
}

QRXError openError(int errorNumber, const QString &path)
{
    return QRXError::withDescription(QString::fromLatin1(QRXPOSIXErrorDomain), errorNumber, couldNotOpen(path),
                                     QString::fromLocal8Bit(std::strerror(errorNumber)) + QLatin1Char('.'));
}

QRXError notRegularError(mode_t mode, const QString &path)
{
    const QString kind = kindOf(mode);
    return QRXError::withDescription(QString::fromLatin1(QRXPOSIXErrorDomain), S_ISDIR(mode) ? EISDIR : EINVAL,
                                     couldNotOpen(path),
                                     kind.isEmpty() ? QStringLiteral("It is not a regular file.")
                                                    : QStringLiteral("It is %1, not a regular file.").arg(kind));
}

} // namespace

QRXResult<QRXRegularFile> QRXRegularFile::openForReading(const QString &path, bool restoreBlocking)
{
    if (path.isEmpty())
        return openError(ENOENT, path);
    const QByteArray nativePath = QRXFileName::encode(path);
    // What is plainly not a regular file is not opened at all (opening some devices has effects).
    struct stat status {};
    if (::stat(nativePath.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return notRegularError(status.st_mode, path);
    // O_NONBLOCK: opening a named pipe returns at once instead of waiting for a writer (and a
    // device's open does not wait for carrier or the like); fstat then tells what it is.
    int fd = -1;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return openError(errno, path);
    QRXRegularFile file(fd, 0);
    // The name may have been given to something else since the stat() above.
    if (::fstat(fd, &status) != 0)
        return openError(errno, path);
    if (!S_ISREG(status.st_mode))
        return notRegularError(status.st_mode, path);
    if (restoreBlocking) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return openError(errno, path);
    }
    file.m_size = qint64(status.st_size);
    return file;
}

std::optional<QRXError> QRXRegularFile::open(QFile &file, const QString &path, int extraOpenModeFlags)
{
    auto opened = openForReading(path);
    if (!opened)
        return opened.error();
    const int fd = opened.value().descriptor();
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::OpenMode(extraOpenModeFlags);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return openError(EIO, path);   // the descriptor is still ours and closes with opened
    opened.value().release();
    return std::nullopt;
}

std::optional<QRXError> QRXRegularFile::check(const QString &path)
{
    const auto opened = openForReading(path);
    if (!opened)
        return opened.error();
    return std::nullopt;
}

} // namespace qrx
