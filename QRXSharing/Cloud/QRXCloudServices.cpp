/*
 * Forwards each query to the one installed backend and answers null or an empty value without one.
 * The backend sits in a process-wide slot, read and replaced under a mutex. Each query works on
 * its own shared pointer, so a replaced backend lives on until the calls already using it return.
 */
#include "QRXCloudServices.h"

#include <QMutex>

namespace qrx {

namespace {

QMutex &backendMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<QRXCloudServicesBackend> &installedBackend()
{
    static std::shared_ptr<QRXCloudServicesBackend> backend;
    return backend;
}

} // namespace

QRXAccountPtr QRXCloudServices::activeAccount()
{
    const auto installed = backend();
    return installed ? installed->activeAccount() : nullptr;
}

QString QRXCloudServices::environmentIdentifier()
{
    const auto installed = backend();
    return installed ? installed->environmentIdentifier() : QString();
}

QUrl QRXCloudServices::entitlementURL()
{
    const auto installed = backend();
    return installed ? installed->entitlementURL() : QUrl();
}

QUrl QRXCloudServices::lessoraProURL()
{
    const auto installed = backend();
    return installed ? installed->lessoraProURL() : QUrl();
}

QRXStorageServicePtr QRXCloudServices::storage()
{
    const auto installed = backend();
    return installed ? installed->storage() : nullptr;
}

void QRXCloudServices::setBackend(std::shared_ptr<QRXCloudServicesBackend> backend)
{
    QMutexLocker locker(&backendMutex());
    installedBackend() = std::move(backend);
}

// The lock covers only the copy and is released before the backend is used, so a backend may call
// these functions itself without deadlock.
std::shared_ptr<QRXCloudServicesBackend> QRXCloudServices::backend()
{
    QMutexLocker locker(&backendMutex());
    return installedBackend();
}

} // namespace qrx
