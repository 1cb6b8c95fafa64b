/*
 * Builds the two form posts that obtain tokens from the site, one from an authorization code and
 * one from a refresh token, and reads the JSON answer to them. Both requests take their address,
 * header and Basic credential from the same helpers and differ in the body alone. The site address
 * given to the constructor decides both where the post goes and which origin the credential is
 * made for, so the two can't drift apart.
 */
#include "PanoptoAuthRequests.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "PKCEGenerator.h"
#include "PanoptoConstants.h"
#include "PanoptoURLs.h"

#include <QJsonObject>

#include <cmath>

namespace qrx {

namespace {

QUrl tokenEndpoint(const QUrl &baseUrl)
{
    return panoptoJoinPath(baseUrl, QStringLiteral("Panopto/oauth2/connect/token"));
}

// The bodies below are form text, and the server picks its parser by this header, so the two must
// change together.
QMap<QString, QString> tokenHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8")}};
}

// The client's Basic credentials, for the sign-in site's own origin only.
HTTPCredential clientCredential(const QUrl &baseUrl)
{
    return HTTPCredential::basic(baseUrl, PanoptoConstants::clientId(), PanoptoConstants::clientSecret());
}

} // namespace

TokenRequest::TokenRequest(QString authCode, QString codeVerifier, QUrl baseUrl, QString redirectUri)
    : m_authCode(std::move(authCode))
    , m_codeVerifier(std::move(codeVerifier))
    , m_baseUrl(std::move(baseUrl))
    , m_redirectUri(std::move(redirectUri))
{
}

QMap<QString, QString> TokenRequest::headers() const
{
    return tokenHeaders();
}

std::optional<HTTPCredential> TokenRequest::credential() const
{
    return clientCredential(m_baseUrl);
}

RequestBodyResult TokenRequest::body() const
{
    // Each value is encoded before it is joined: a code such as a&b put in raw would end the field
    // at a and begin another. OAuth 2.0 compares redirect_uri with the one sent when the sign-in
    // began and checks code_verifier against the challenge sent then, so both must come from that
    // same sign-in.
    const QString text = QStringLiteral("grant_type=authorization_code&code=") + panoptoFormEncode(m_authCode)
                       + QStringLiteral("&redirect_uri=") + panoptoFormEncode(m_redirectUri)
                       + QStringLiteral("&code_verifier=") + panoptoFormEncode(m_codeVerifier);
    return std::optional<RequestBody>(RequestBody(text.toUtf8()));
}

QUrl TokenRequest::requestURL() const
{
    return tokenEndpoint(m_baseUrl);
}

RefreshTokenRequest::RefreshTokenRequest(QString refreshToken, QUrl baseUrl)
    : m_refreshToken(std::move(refreshToken))
    , m_baseUrl(std::move(baseUrl))
{
}

QMap<QString, QString> RefreshTokenRequest::headers() const
{
    return tokenHeaders();
}

std::optional<HTTPCredential> RefreshTokenRequest::credential() const
{
    return clientCredential(m_baseUrl);
}

RequestBodyResult RefreshTokenRequest::body() const
{
    const QString text = QStringLiteral("grant_type=refresh_token&refresh_token=") + panoptoFormEncode(m_refreshToken);
    return std::optional<RequestBody>(RequestBody(text.toUtf8()));
}

QUrl RefreshTokenRequest::requestURL() const
{
    return tokenEndpoint(m_baseUrl);
}

std::optional<TokenResponse> TokenResponse::fromJSON(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue idToken = object.value(QLatin1String("id_token"));
    const QJsonValue accessToken = object.value(QLatin1String("access_token"));
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    const QJsonValue tokenType = object.value(QLatin1String("token_type"));
    const QJsonValue refreshToken = object.value(QLatin1String("refresh_token"));
    // One missing or mistyped member refuses the whole answer. An expires_in sent as the text
    // "3600" fails here, and so does an answer without refresh_token, which OAuth 2.0 lets a
    // server omit.
    if (!idToken.isString() || !accessToken.isString() || !tokenType.isString() || !refreshToken.isString()
        || !expiresIn.isDouble())
        return std::nullopt;
    // A whole number of seconds within the 64-bit range.
    const std::optional<qint64> seconds = JSONReplyReader::integer(expiresIn);
    if (!seconds)
        return std::nullopt;
    TokenResponse response;
    response.idToken = idToken.toString();
    response.accessToken = accessToken.toString();
    response.expiresIn = *seconds;
    response.tokenType = tokenType.toString();
    response.refreshToken = refreshToken.toString();
    return response;
}

} // namespace qrx
