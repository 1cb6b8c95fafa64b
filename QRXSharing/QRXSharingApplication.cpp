#include "QRXSharingApplication.h"

#include <QMutex>

namespace qrx {

namespace {
QMutex delegateMutex;
std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> delegateValue;
} // namespace

void QRXSharingApplication::setDelegate(const QRXAuthDelegatePtr &delegate)
{
    QMutexLocker locker(&delegateMutex);
    delegateValue = delegate;
}

QRXAuthDelegatePtr QRXSharingApplication::delegate()
{
    QMutexLocker locker(&delegateMutex);
    return delegateValue.lock();
}

} // namespace qrx
