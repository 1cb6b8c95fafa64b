#pragma once

#include "QRXError.h"
#include "QRXFileDescriptor.h"
#include "QRXResult.h"

#include <QString>

#include <optional>

class QFile;

namespace qrx {

// Opening the files we read (captures, profile files, archives) without ever blocking: a named pipe
// put where a file is expected blocks a plain open() until some writer comes, and a device or a
// socket never ends. The file is opened with O_NONBLOCK, looked at with fstat(), and accepted only
// when it is a regular file; the descriptor then reads normally (O_NONBLOCK cleared). Symbolic
// links are followed, so a link to a regular file is fine.
class QRXRegularFile
{
public:
    QRXRegularFile() = default;

    // The file opened for reading, or an error (domain NSPOSIXErrorDomain) naming it: the system's
    // for a file that cannot be opened, EISDIR for a folder, EINVAL for a named pipe, a device or
    // a socket, with a failure reason that says which it is.
    // The descriptor is opened without blocking (a named pipe would block the open) and set back
    // to blocking, unless `restoreBlocking` is false: regular files ignore the flag, and a caller that
    // reads the descriptor itself saves the two system calls.
    static QRXResult<QRXRegularFile> openForReading(const QString &path, bool restoreBlocking = true);
    // Opens file (whose name is not used) for reading on the descriptor of openForReading; the
    // QFile closes it. Extra flags such as QIODevice::Unbuffered are added to ReadOnly.
    static std::optional<QRXError> open(QFile &file, const QString &path, int extraOpenModeFlags = 0);
    // Whether the path is a regular file that can be opened for reading; for a check on the
    // calling thread before work that opens the file again elsewhere.
    static std::optional<QRXError> check(const QString &path);

    bool isOpen() const { return m_fd.get() >= 0; }
    int descriptor() const { return m_fd.get(); }
    // The size when it was opened.
    qint64 size() const { return m_size; }
    // The descriptor, which the caller now closes.
    int release() { return m_fd.release(); }

private:
    QRXRegularFile(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    QRXFileDescriptor m_fd;
    qint64 m_size = 0;
};

} // namespace qrx
