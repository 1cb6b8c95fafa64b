/*
 * Supplies the service address, client credentials, scopes and redirect for the OAuth sign-in and
 * joins them into the authorize URL. The credentials go through settingOr(), which names a
 * compiled-in fallback, while baseURL() reads its setting itself because an address has to be
 * checked and trimmed first. No value is kept here between calls: authUrl() asks for each part
 * again when it builds the text.
 */
#include "SlackConstants.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/QRXServiceSettings.h>


namespace qrx {

namespace {
// Placeholders in the issued forms (twelve digits, a point, twelve digits; 32 hexadecimal
// digits); the application's real values are supplied through the settings.
const char kBuiltInClientId[] = "000000000000.000000000000";
const char kBuiltInClientSecret[] = "00000000000000000000000000000000";
const char kBuiltInBaseURL[] = "https://slack.com";

// The Latin-1 form of the key is a temporary that lives until the call ends, so the pointer handed
// over is good for that call alone.
QString settingOr(const QString &key, const char *fallback)
{
    return QRXServiceSettings::setting(key.toLatin1().constData(), fallback);
}
} // namespace

QString SlackConstants::baseURLKey() { return QStringLiteral(NEVER_TRANSLATE("SlackServiceBaseURL")); }
QString SlackConstants::clientIdKey() { return QStringLiteral(NEVER_TRANSLATE("SlackClientID")); }
QString SlackConstants::clientSecretKey() { return QStringLiteral(NEVER_TRANSLATE("SlackClientSecret")); }

QUrl SlackConstants::baseURL()
{
    // The path, query and fragment are cut off because authUrl() appends its own path directly: a
    // setting ending in ":8443/api?x=1" is cut back to ":8443".
    if (const std::optional<QUrl> configured =
            QRXServiceSettings::endpointURL(QRXUserDefaults::standardUserDefaults().stringForKey(baseURLKey())))
        return configured->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return QUrl(QString::fromLatin1(kBuiltInBaseURL));
}

QString SlackConstants::clientId() { return settingOr(clientIdKey(), kBuiltInClientId); }
QString SlackConstants::clientSecret() { return settingOr(clientSecretKey(), kBuiltInClientSecret); }

QString SlackConstants::authScopes()
{
    return QStringLiteral(NEVER_TRANSLATE("channels:read,groups:read,im:read,team:read,files:write:user,mpim:read,"
                                          "users.profile:read,users:read,stars:read"));
}

// The authorize URL and the plugin's redirect route both take the address from here, so a change
// reaches both.
QString SlackConstants::redirectUrl()
{
    return QStringLiteral(NEVER_TRANSLATE("com.velmarine.framix2022://slack/authorize"));
}

// The state must not hold characters with a meaning in a query, such as & or #; SlackProfile
// passes a UUID of hexadecimal digits and hyphens.
std::optional<QUrl> SlackConstants::authUrl(const QString &state)
{
    // Inserted as they stand: the service expects the scopes and the redirect unescaped.
    const QString text = baseURL().toString() + QStringLiteral(NEVER_TRANSLATE("/oauth/authorize?client_id="))
                         + clientId() + QStringLiteral(NEVER_TRANSLATE("&scope=")) + authScopes()
                         + QStringLiteral(NEVER_TRANSLATE("&redirect_uri=")) + redirectUrl()
                         + QStringLiteral(NEVER_TRANSLATE("&state=")) + state;
    return QRXServiceSettings::endpointURL(text);
}

} // namespace qrx
