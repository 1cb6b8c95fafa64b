/*
 * Writes a signed-in account as compact JSON and reads it back. Both directions use one set of key
 * names, so renaming a key makes items stored earlier unreadable. Reading is all or nothing: first
 * the syntax, then the presence and type of the members, then the site address. The first check
 * that fails yields no account instead of a partly filled one.
 */
#include "PanoptoAccount.h"

#include <QRXSharing/QRXServiceSettings.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace qrx {

namespace {
const QString kAccessToken = QStringLiteral("accessToken");
const QString kTokenType = QStringLiteral("tokenType");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kUserId = QStringLiteral("userId");
const QString kUserName = QStringLiteral("userName");
const QString kBaseUrl = QStringLiteral("baseUrl");
} // namespace

QByteArray PanoptoAccount::toJSON() const
{
    const QJsonObject object{{kAccessToken, accessToken}, {kTokenType, tokenType},
                             {kRefreshToken, refreshToken}, {kUserId, userId},
                             {kUserName, userName},       {kBaseUrl, baseUrl.toString(QUrl::FullyEncoded)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PanoptoAccount> PanoptoAccount::fromJSON(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (const QString &key : {kAccessToken, kTokenType, kRefreshToken, kUserId, kUserName, kBaseUrl}) {
        // A missing key reads as an undefined value, so this one test refuses absent members as
        // well as numbers and null. An empty string passes.
        if (!object.value(key).isString())
            return std::nullopt;
    }
    PanoptoAccount account;
    account.accessToken = object.value(kAccessToken).toString();
    account.tokenType = object.value(kTokenType).toString();
    account.refreshToken = object.value(kRefreshToken).toString();
    account.userId = object.value(kUserId).toString();
    account.userName = object.value(kUserName).toString();
    // Strict mode leaves the URL invalid when the text is malformed, where the tolerant default
    // would try to repair it; the check below relies on that.
    account.baseUrl = QUrl(object.value(kBaseUrl).toString(), QUrl::StrictMode);
    // The account's tokens go to its site: a stored address that is not HTTPS (or plain HTTP to
    // this machine) is not taken, wherever the stored item came from.
    if (!account.baseUrl.isValid() || account.baseUrl.isRelative() || !QRXServiceSettings::endpointURL(account.baseUrl))
        return std::nullopt;
    return account;
}

} // namespace qrx
