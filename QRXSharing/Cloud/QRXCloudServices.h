#pragma once

#include "QRXAccount.h"
#include "QRXStorage.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace qrx {

// The entry to the maker's cloud-account service: the active account and the environment
// ("dev", "stage" or production) whose web services to use. The host (or a test) installs the
// backend that implements them; without one there is no account and the production environment.
class QRXCloudServicesBackend
{
public:
    virtual ~QRXCloudServicesBackend() = default;
    virtual QRXAccountPtr activeAccount() const = 0;
    virtual QString environmentIdentifier() const = 0;
    // The base URL of the entitlements service, which lists where the account may publish.
    virtual QUrl entitlementURL() const { return {}; }
    // An address on the education platform; its host is the one tested for reachability.
    virtual QUrl lessoraProURL() const { return {}; }
    // The account's file storage, or none.
    virtual QRXStorageServicePtr storage() const { return nullptr; }
};

class QRXCloudServices
{
public:
    // None behaves as an offline account.
    static QRXAccountPtr activeAccount();
    static QString environmentIdentifier();
    // Empty without a backend.
    static QUrl entitlementURL();
    static QUrl lessoraProURL();
    static QRXStorageServicePtr storage();

    static void setBackend(std::shared_ptr<QRXCloudServicesBackend> backend);
    static std::shared_ptr<QRXCloudServicesBackend> backend();
};

} // namespace qrx
