/*
 * Holds one account's tokens, judges whether they still serve, and moves them to and from the
 * keychain as compact JSON. Loading yields null for an item that is missing, malformed or without
 * tokens, so callers get a record with at least one token or nothing. The expiry is optional
 * throughout: an invalid QDateTime means it is unknown, stays out of the JSON and counts as not
 * expired.
 */
#include "GoogleAuthorization.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include <cmath>

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace qrx {

namespace {

QString field(const char *name)
{
    return QLatin1String(name);
}

} // namespace

GoogleAuthorization::GoogleAuthorization(QString accessToken, QString refreshToken, QDateTime expiresAt,
                                         QString userEmail, QString userID)
    : m_accessToken(std::move(accessToken))
    , m_refreshToken(std::move(refreshToken))
    , m_expiresAt(std::move(expiresAt))
    , m_userEmail(std::move(userEmail))
    , m_userID(std::move(userID))
{
}

// Token and expiry change together, so an old expiry is never applied to a new token. The refresh
// token stays, and the keychain item is unchanged until storeInKeychain() is called.
void GoogleAuthorization::setAccessToken(const QString &token, const QDateTime &expiresAt)
{
    m_accessToken = token;
    m_expiresAt = expiresAt;
}

bool GoogleAuthorization::canAuthorize() const
{
    // Expiry plays no part here: an expired access token on its own passes, while isAuthorized()
    // rejects it.
    return !m_accessToken.isEmpty() || !m_refreshToken.isEmpty();
}

bool GoogleAuthorization::isAuthorized() const
{
    // A refresh token outweighs the expiry, since it can obtain a new access token.
    if (!m_refreshToken.isEmpty())
        return true;
    return !m_accessToken.isEmpty() && (!m_expiresAt.isValid() || m_expiresAt > QDateTime::currentDateTimeUtc());
}

bool GoogleAuthorization::needsRefresh() const
{
    if (m_accessToken.isEmpty())
        return true;
    // With 60 seconds left the token is kept, with 59 it is due. A past expiry gives a negative
    // number and is due as well; an unknown expiry never makes it due.
    return m_expiresAt.isValid() && QDateTime::currentDateTimeUtc().secsTo(m_expiresAt) < 60;
}

QByteArray GoogleAuthorization::serialize() const
{
    QJsonObject object{{field(NEVER_TRANSLATE("access_token")), m_accessToken},
                       {field(NEVER_TRANSLATE("refresh_token")), m_refreshToken},
                       {field(NEVER_TRANSLATE("email")), m_userEmail},
                       {field(NEVER_TRANSLATE("user_id")), m_userID}};
    // Stored as whole seconds since the epoch, which drops the milliseconds and does not depend on
    // the time zone.
    if (m_expiresAt.isValid())
        object.insert(field(NEVER_TRANSLATE("expires_at")), m_expiresAt.toSecsSinceEpoch());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GoogleAuthorization> GoogleAuthorization::deserialize(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue expires = object.value(field(NEVER_TRANSLATE("expires_at")));
    QDateTime expiresAt;
    // A missing or non-numeric expiry leaves expiresAt invalid, so the record still loads with its
    // expiry unknown. A fraction is cut off: 1700000000.9 becomes 1700000000.
    if (expires.isDouble()) {
        // Out of the 64-bit range the record does not decode.
        const std::optional<qint64> seconds = JSONReplyReader::integer(std::trunc(expires.toDouble()));
        if (!seconds)
            return std::nullopt;
        expiresAt = QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());
    }
    // Fields that are missing or not strings become empty strings. Only the tokens are checked
    // afterwards, so a loaded record can have an empty e-mail address or user ID.
    GoogleAuthorization authorization(object.value(field(NEVER_TRANSLATE("access_token"))).toString(),
                                      object.value(field(NEVER_TRANSLATE("refresh_token"))).toString(), expiresAt,
                                      object.value(field(NEVER_TRANSLATE("email"))).toString(),
                                      object.value(field(NEVER_TRANSLATE("user_id"))).toString());
    if (!authorization.canAuthorize())
        return std::nullopt;
    return authorization;
}

void GoogleAuthorization::storeInKeychain(const QString &itemName) const
{
    // The item name fills both naming arguments; loading and removing must pass the same pair to
    // reach this item.
    QRXKeyChain::save(itemName, itemName, serialize());
}

std::shared_ptr<GoogleAuthorization> GoogleAuthorization::loadFromKeychain(const QString &itemName)
{
    const std::optional<QByteArray> data = QRXKeyChain::load(itemName, itemName);
    if (!data)
        return nullptr;
    std::optional<GoogleAuthorization> authorization = deserialize(*data);
    if (!authorization)
        return nullptr;
    return std::make_shared<GoogleAuthorization>(std::move(*authorization));
}

void GoogleAuthorization::removeFromKeychain(const QString &itemName)
{
    QRXKeyChain::remove(itemName, itemName);
}

} // namespace qrx
