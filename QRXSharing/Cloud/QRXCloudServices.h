#pragma once

#include "QRXAccount.h"

#include <QString>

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
};

class QRXCloudServices
{
public:
    // None behaves as an offline account.
    static QRXAccountPtr activeAccount();
    static QString environmentIdentifier();

    static void setBackend(std::shared_ptr<QRXCloudServicesBackend> backend);
    static std::shared_ptr<QRXCloudServicesBackend> backend();
};

} // namespace qrx
