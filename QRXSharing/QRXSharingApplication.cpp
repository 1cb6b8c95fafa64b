/*
 * Keeps process-wide host settings in file-level variables, with one mutex guarding both the
 * delegate and the help book. Getters return copies, so callers work on them without the lock.
 */
#include "QRXSharingApplication.h"

#include "Platform/QRXFileManager.h"
#include "Platform/QRXWorkspace.h"

#include <QMutex>

namespace qrx {

namespace {
QMutex delegateMutex;
std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> delegateValue;
QUrl helpBook;
} // namespace

void QRXSharingApplication::setDelegate(const QRXAuthDelegatePtr &delegate)
{
    QMutexLocker locker(&delegateMutex);
    delegateValue = delegate;
}

QRXAuthDelegatePtr QRXSharingApplication::delegate()
{
    QMutexLocker locker(&delegateMutex);
    // Locking the weak pointer gives the caller shared ownership, so the delegate cannot vanish
    // while in use.
    return delegateValue.lock();
}

void QRXSharingApplication::setHelpBookURL(const QUrl &book)
{
    QMutexLocker locker(&delegateMutex);
    helpBook = book;
}

QUrl QRXSharingApplication::helpBookURL()
{
    QMutexLocker locker(&delegateMutex);
    return helpBook;
}

bool QRXSharingApplication::showHelpAnchor(const QString &anchor)
{
    QUrl page = helpBookURL();
    if (!page.isValid() || page.isEmpty())
        return false;
    // Changes only the local copy, replacing any fragment the stored address had.
    page.setFragment(anchor);
    return QRXWorkspace::shared()->openURL(page);
}

void QRXSharingApplication::removeTemporaryFilesOfCopiesInProgress()
{
    // Takes no lock: a signal may interrupt a thread that already holds delegateMutex, and waiting
    // for it would deadlock.
    QRXFileManager::removeTemporaryFilesOfCopiesInProgress();
}

} // namespace qrx
