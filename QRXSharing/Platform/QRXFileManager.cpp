#include "QRXFileManager.h"

#include "QRXFileDescriptor.h"
#include "QRXFileName.h"
#include "QRXRegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <vector>

namespace qrx {

namespace {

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


// Temporary files of copies in progress: "<prefix>XXXXXX" in the destination's folder.
constexpr char kTemporaryPrefix[] = ".qrx-copy-";
constexpr size_t kTemporaryRandomLength = 6;

bool isTemporaryName(const char *name)
{
    const size_t prefixLength = sizeof kTemporaryPrefix - 1;
    return std::strncmp(name, kTemporaryPrefix, prefixLength) == 0
        && std::strlen(name) == prefixLength + kTemporaryRandomLength;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A copy holds an exclusive lock on its temporary file (through a descriptor of its own) from just
// after creating it until the file has its final name or is gone. A temporary file of ours that
// nobody holds belongs to a copy that was killed: it is removed. Files of other users, and
// anything but regular files, are left alone.
void removeAbandonedTemporaryFiles(const QByteArray &folderPath)
{
    const int folderFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        QRXFileDescriptor candidate(
            ::openat(folderFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (candidate.get() < 0 || ::fstat(candidate.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || opened.st_uid != ::geteuid())
            continue;
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0)
            continue;   // a running copy owns it
        // Still the same file under that name (not renamed away and replaced meanwhile).
        struct stat named {};
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(folder);   // closes folderFd
}

// The temporary files of the copies this process is making, for removal from a signal handler:
// fixed slots, each a path and a word of a generation and a state (free, being written, in use).
// Registering and unregistering run on any thread; the handler reads a slot's path, then checks the
// word is unchanged, so it never acts on a path half written.
constexpr int kTemporarySlotCount = 64;
constexpr quint64 kSlotFree = 0, kSlotWriting = 1, kSlotInUse = 2;
struct TemporarySlot
{
    std::atomic<quint64> word{0};   // generation << 2 | state
    char path[PATH_MAX]{};
};
TemporarySlot g_temporarySlots[kTemporarySlotCount];
static_assert(std::atomic<quint64>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Keeps the path of the temporary file a copy is making in a slot, for the life of the object (when
// a slot is free and the path fits). The path is tracked before the file is created, so the file
// never exists unseen by the signal handler.
class TemporaryFileRegistration
{
public:
    TemporaryFileRegistration() = default;
    ~TemporaryFileRegistration() { release(); }
    TemporaryFileRegistration(const TemporaryFileRegistration &) = delete;
    TemporaryFileRegistration &operator=(const TemporaryFileRegistration &) = delete;

    void track(const QByteArray &path)
    {
        release();
        if (path.size() >= PATH_MAX)
            return;
        for (TemporarySlot &slot : g_temporarySlots) {
            quint64 word = slot.word.load(std::memory_order_relaxed);
            if ((word & 3) != kSlotFree)
                continue;
            const quint64 generation = (word >> 2) + 1;
            if (!slot.word.compare_exchange_strong(word, generation << 2 | kSlotWriting, std::memory_order_acq_rel))
                continue;
            std::memcpy(slot.path, path.constData(), static_cast<size_t>(path.size()) + 1);
            slot.word.store(generation << 2 | kSlotInUse, std::memory_order_release);
            m_slot = &slot;
            m_generation = generation;
            return;
        }
    }

private:
    void release()
    {
        if (m_slot)
            m_slot->word.store(m_generation << 2 | kSlotFree, std::memory_order_release);
        m_slot = nullptr;
    }

    TemporarySlot *m_slot = nullptr;
    quint64 m_generation = 0;
};

// A new name for a temporary file: the prefix and random letters and digits.
QByteArray temporaryName()
{
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(kTemporaryPrefix);
    for (size_t i = 0; i < kTemporaryRandomLength; ++i)
        name.append(kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters - 1))]);
    return name;
}

// Creates a new temporary file in the folder and takes its ownership lock. Returns 0 or an errno.
int createLockedTemporaryFile(const QByteArray &folderPath, QByteArray *path, QRXFileDescriptor *out,
                              QRXFileDescriptor *ownership, TemporaryFileRegistration &registration)
{
    // A sweep in another process may take a file in the moment between its creation and its lock:
    // then the name no longer leads to the file we hold, and we start again (so do we when the
    // name is taken).
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray candidate = folderPath + '/' + temporaryName();
        registration.track(candidate);
        QRXFileDescriptor file(::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        struct stat written {};
        if (::fstat(file.get(), &written) != 0)
            return errno;
        QRXFileDescriptor lock(::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat locked {}, named {};
        const bool owned = lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0
            && ::fstat(lock.get(), &locked) == 0 && sameFile(written, locked);
        const bool stillNamed = ::lstat(candidate.constData(), &named) == 0 && sameFile(written, named);
        if (owned && stillNamed) {
            *path = candidate;
            *out = std::move(file);
            *ownership = std::move(lock);
            return 0;
        }
        if (stillNamed)
            ::unlink(candidate.constData());
    }
    return EAGAIN;
}
// mkdir -p: the folder and any missing parents; 0 or the errno of the step that failed. An existing
// folder (or a link to one) is fine; anything else in the way is not.
int makeDirectories(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    int failure = errno;
    if (failure == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0) {
            if (const int parentFailure = makeDirectories(path.left(slash)))
                return parentFailure;
            if (::mkdir(path.constData(), 0777) == 0)
                return 0;
            failure = errno;
        }
    }
    // A folder already there is fine, whatever mkdir said (some file systems say EACCES or EROFS).
    struct stat existing {};
    if (::stat(path.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return 0;
    return failure == EEXIST ? ENOTDIR : failure;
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
    const QString folder = QFileInfo(QRXFileName::absolutePath(destination)).path();
    const QString folderName = QFileInfo(folder).fileName();
    const QString couldNotCopy = QStringLiteral("\u201C%1\u201D couldn\u2019t be copied to \u201C%2\u201D.")
                                     .arg(QRXFileName::displayName(name),
                                          QRXFileName::displayName(folderName.isEmpty() ? folder : folderName));

    // Only a regular file is copied: a named pipe would block the open (and the share) for ever.
    auto opened = QRXRegularFile::openForReading(source);
    if (!opened)
        return QRXError::withDescription(opened.error().domain(), opened.error().code(), couldNotCopy,
                                         opened.error().localizedFailureReason());
    QRXFileDescriptor in(opened.value().release());

    const QByteArray destinationPath = QRXFileName::encode(destination);
    struct stat existing {};
    if (::lstat(destinationPath.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return posixError(EISDIR, couldNotCopy);
        if (mode == CopyMode::FailIfExists)
            return posixError(EEXIST, couldNotCopy);
    }

    // A hidden temporary file in the destination's folder, so the final rename stays on one disk.
    // Its name is short, so that it fits wherever the final name fits, and it stays locked while
    // this copy owns it: what a killed copy left behind is swept up by the next copy here.
    const QByteArray folderPath = QRXFileName::encode(folder);
    removeAbandonedTemporaryFiles(folderPath);
    QByteArray temporaryPath;
    QRXFileDescriptor out;
    QRXFileDescriptor ownership;
    // Until the copy has its name or is gone, a host ending on a signal removes the file.
    TemporaryFileRegistration registration;
    if (const int failure = createLockedTemporaryFile(folderPath, &temporaryPath, &out, &ownership, registration))
        return posixError(failure, couldNotCopy);
    auto discard = [&](int errorNumber) {
        ::unlink(temporaryPath.constData());
        return posixError(errorNumber, couldNotCopy);
    };
    // The file was made private; give it the permissions a new file normally gets.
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

void QRXFileManager::removeTemporaryFilesOfCopiesInProgress()
{
    // Async-signal-safe: atomics, memcpy and unlink only.
    for (TemporarySlot &slot : g_temporarySlots) {
        const quint64 before = slot.word.load(std::memory_order_acquire);
        if ((before & 3) != kSlotInUse)
            continue;
        char path[PATH_MAX];
        std::memcpy(path, slot.path, sizeof path);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.word.load(std::memory_order_relaxed) != before)
            continue;   // finished (or another copy took the slot) meanwhile
        path[PATH_MAX - 1] = '\0';
        const char *slash = std::strrchr(path, '/');
        if (slash && isTemporaryName(slash + 1))   // never anything but a temporary file of ours
            ::unlink(path);
    }
}

QString QRXFileManager::pathInFolder(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::pair<QString, QString> QRXFileManager::splitExtension(const QString &fileName)
{
    qsizetype leadingDots = 0;
    while (leadingDots < fileName.size() && fileName.at(leadingDots) == QLatin1Char('.'))
        ++leadingDots;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < leadingDots)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot)};
}

std::optional<QRXError> QRXFileManager::createDirectory(const QString &path)
{
    const int failure = path.isEmpty() ? ENOENT : makeDirectories(QRXFileName::encode(QDir::cleanPath(path)));
    if (failure == 0)
        return std::nullopt;
    return posixError(failure, QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created.")
                                   .arg(QRXFileName::displayName(path)));
}

} // namespace qrx
