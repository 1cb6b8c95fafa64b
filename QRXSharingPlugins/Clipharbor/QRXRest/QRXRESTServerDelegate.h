#pragma once

#include <QString>

#include <optional>

namespace qrx {

// Credentials for an HTTP proxy that asks for authentication.
struct QRXRESTProxyCredentials
{
    QString user;
    QString password;
    QString domain;   // filled when asked for
};

// Optional helper of a REST server: supplies proxy credentials. Nothing is logged of them.
class QRXRESTServerDelegate
{
public:
    virtual ~QRXRESTServerDelegate() = default;
    virtual std::optional<QRXRESTProxyCredentials> getCredentialsForProxy(const QString &proxyHost, bool needsDomain) = 0;
    // The credentials given before were refused: forget them.
    virtual void clearCredentialsForProxy(const QString &proxyHost) = 0;
};

} // namespace qrx
