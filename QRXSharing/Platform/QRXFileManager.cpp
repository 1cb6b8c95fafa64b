#include "QRXFileManager.h"

#include "QRXRegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qrx {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Moves all bytes from one descriptor to the other: copy_file_range, then sendfile, then a plain
// bounded read/write loop, whichever the file systems support. Returns 0 or an errno.
int copyContents(int from, int to)
{
    constexpr size_t kChunk = size_t(1) << 30;
    bool kernelCopy = true;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            kernelCopy = false;
            break;
        }
        return errno;
    }
    // copy_file_range may have copied part before it refused; carry on from the current offsets.
    while (!kernelCopy) {
        const ssize_t n = ::sendfile(to, from, nullptr, kChunk);
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOSYS)
            break;
        return errno;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(to, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
    }
}

} // namespace

QRXError QRXFileManager::posixError(int errorNumber, const QString &description)
{
    return QRXError::withDescription(QString::fromLatin1(QRXPOSIXErrorDomain), errorNumber, description,
                                     QString::fromLocal8Bit(std::strerror(errorNumber)) + QLatin1Char('.'));
}

std::optional<QRXError> QRXFileManager::copyItem(const QString &source, const QString &destination, CopyMode mode)
{
    const QString name = QFileInfo(source).fileName();
    const QString folder = QFileInfo(destination).absolutePath();
    const QString couldNotCopy = QStringLiteral("\u201C%1\u201D couldn\u2019t be copied to \u201C%2\u201D.")
                                     .arg(name, QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName());

    // Only a regular file is copied: a named pipe would block the open (and the share) for ever.
    auto opened = QRXRegularFile::openForReading(source);
    if (!opened)
        return QRXError::withDescription(opened.error().domain(), opened.error().code(), couldNotCopy,
                                         opened.error().localizedFailureReason());
    FileDescriptor in(opened.value().release());

    const QByteArray destinationPath = QFile::encodeName(destination);
    struct stat existing {};
    if (::lstat(destinationPath.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return posixError(EISDIR, couldNotCopy);
        if (mode == CopyMode::FailIfExists)
            return posixError(EEXIST, couldNotCopy);
    }

    // A hidden temporary file in the destination's folder, so the final rename stays on one disk.
    QByteArray temporaryPath = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(destination).fileName()
                                                 + QStringLiteral(".XXXXXX"));
    FileDescriptor out(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (out.get() < 0)
        return posixError(errno, couldNotCopy);
    auto discard = [&](int errorNumber) {
        ::unlink(temporaryPath.constData());
        return posixError(errorNumber, couldNotCopy);
    };
    // mkostemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(out.get(), 0666 & ~mask) != 0)
        return discard(errno);
    if (const int failure = copyContents(in.get(), out.get()))
        return discard(failure);
    if (::close(out.release()) != 0)
        return discard(errno);

    if (mode == CopyMode::Replace) {
        if (::rename(temporaryPath.constData(), destinationPath.constData()) != 0)
            return discard(errno);
    } else {
        // link() refuses an existing name atomically; the temporary name then goes. File systems
        // without hard links get a check and a rename.
        if (::link(temporaryPath.constData(), destinationPath.constData()) == 0) {
            ::unlink(temporaryPath.constData());
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
            if (::lstat(destinationPath.constData(), &existing) == 0)
                return discard(EEXIST);
            if (::rename(temporaryPath.constData(), destinationPath.constData()) != 0)
                return discard(errno);
        } else {
            return discard(errno);
        }
    }
    return std::nullopt;
}

std::optional<QRXError> QRXFileManager::createDirectory(const QString &path)
{
    if (QDir().mkpath(path))
        return std::nullopt;
    const int failure = errno ? errno : EIO;
    return posixError(failure, QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created.").arg(path));
}

} // namespace qrx
