/*
 * Declares the requests that exchange a code or a refresh token for new tokens, and the answer
 * they share. A request object only holds its inputs; address, headers, credential and body are
 * worked out from them when the overrides are called. The refresh token in an answer can feed a
 * later RefreshTokenRequest for the same site.
 */
#pragma once

#include <QRXSharing/HTTP/AuthorizedRequestProtocol.h>

#include <QJsonValue>

#include <optional>

namespace qrx {

// The code exchange at the site's token endpoint ("Panopto/oauth2/connect/token"), with the
// client's Basic credentials.
class TokenRequest : public AuthorizedRequestProtocol
{
public:
    // By OAuth 2.0 an authorization code is good for one exchange, so this request can't be
    // repeated with the same code.
    TokenRequest(QString authCode, QString codeVerifier, QUrl baseUrl, QString redirectUri);

    QMap<QString, QString> headers() const override;
    std::optional<HTTPCredential> credential() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return false; }

private:
    QString m_authCode;
    QString m_codeVerifier;
    QUrl m_baseUrl;
    QString m_redirectUri;
};

// The refresh-token grant at the same endpoint.
class RefreshTokenRequest : public AuthorizedRequestProtocol
{
public:
    RefreshTokenRequest(QString refreshToken, QUrl baseUrl);

    QMap<QString, QString> headers() const override;
    std::optional<HTTPCredential> credential() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return false; }

private:
    QString m_refreshToken;
    QUrl m_baseUrl;
};

// The token endpoint's answer; all five members are required.
struct TokenResponse
{
    QString idToken;
    QString accessToken;
    // A lifetime in seconds, not a point in time: 3600 means one hour from when the answer was
    // made.
    qint64 expiresIn = 0;
    QString tokenType;
    QString refreshToken;

    static std::optional<TokenResponse> fromJSON(const QJsonValue &json);
};

} // namespace qrx
