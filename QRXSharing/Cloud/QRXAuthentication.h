#pragma once

#include <QString>

#include <memory>

namespace qrx {

// A usable sign-in of the cloud account: the bearer token for the maker's web services.
class QRXAuthentication
{
public:
    explicit QRXAuthentication(QString accessToken) : m_accessToken(std::move(accessToken)) {}
    QString accessToken() const { return m_accessToken; }

private:
    QString m_accessToken;
};

using QRXAuthenticationPtr = std::shared_ptr<const QRXAuthentication>;

} // namespace qrx
