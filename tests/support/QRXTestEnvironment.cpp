/*
 * Gives tests a private settings file, an event-loop wait and a way to create files by raw byte
 * names. The environment object publishes its folder through a global, so temporaryRoot() is empty
 * before it is built and after it is destroyed.
 */
#include "QRXTestEnvironment.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace qrx::test {

namespace {
QString g_root;
}

QRXTestEnvironment::QRXTestEnvironment()
{
    g_root = m_root.path();
    QRXUserDefaults::standardUserDefaults().setFilePath(g_root + QStringLiteral("/UserDefaults.plist"));
}

QRXTestEnvironment::~QRXTestEnvironment()
{
    g_root.clear();
}

QString QRXTestEnvironment::temporaryRoot()
{
    return g_root;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is tested before the deadline, so a timeout of 0 still checks it once.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Yields briefly, since processEvents() returns at once when nothing is pending.
        QThread::msleep(1);
    }
    return true;
}

QString writeFileNamedByBytes(const QByteArray &path, const QByteArray &contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    // A short write counts as failure.
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
    ::close(fd);
    return written ? QRXFileName::decode(path) : QString();
}

} // namespace qrx::test
