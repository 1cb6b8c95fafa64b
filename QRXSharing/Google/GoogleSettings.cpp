/*
 * Supplies the OAuth client values, the redirect address and the service base addresses, each from
 * a setting with a built-in value behind it. Most go through two lookups of QRXServiceSettings;
 * the redirect address reads the user defaults directly because its fallback is computed from the
 * client ID.
 */
#include "GoogleSettings.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include "../Platform/QRXUserDefaults.h"
#include "../QRXServiceSettings.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace qrx {

namespace {
// Pointers to the shared lookups, so each getter below names only its key and its fallback.
const auto setting = &QRXServiceSettings::setting;
const auto baseURL = &QRXServiceSettings::baseURL;
} // namespace

QString GoogleSettings::clientID()
{
    return setting(clientIDKey,
                   NEVER_TRANSLATE("000000000000-velmarineframixplaceholder000000.apps.googleusercontent.com"));
}

QString GoogleSettings::clientSecret()
{
    return setting(clientSecretKey, NEVER_TRANSLATE("VelmarineClientSecret000"));
}

QString GoogleSettings::redirectURLForClientID(const QString &clientID)
{
    // "123-abc.apps.googleusercontent.com" becomes
    // "com.googleusercontent.apps.123-abc:/oauthredirect".
    QStringList labels = clientID.split(QLatin1Char('.'));
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('.')) + QStringLiteral(NEVER_TRANSLATE(":/oauthredirect"));
}

QString GoogleSettings::redirectURL()
{
    const QString value = QRXUserDefaults::standardUserDefaults().stringForKey(QLatin1String(redirectURLKey));
    // An empty value counts as unset. The fallback follows the client ID, so changing that ID
    // changes the redirect with it.
    return value.isEmpty() ? redirectURLForClientID(clientID()) : value;
}

QString GoogleSettings::authorizationBaseURL()
{
    return baseURL(authorizationBaseURLKey, NEVER_TRANSLATE("https://accounts.google.com"));
}

QString GoogleSettings::tokenBaseURL()
{
    return baseURL(tokenBaseURLKey, NEVER_TRANSLATE("https://oauth2.googleapis.com"));
}

QString GoogleSettings::userInfoBaseURL()
{
    return baseURL(userInfoBaseURLKey, NEVER_TRANSLATE("https://openidconnect.googleapis.com"));
}

QString GoogleSettings::driveBaseURL()
{
    // Drive, YouTube and the URL shortener share this host by default but have separate keys, so
    // each can be moved alone.
    return baseURL(driveBaseURLKey, NEVER_TRANSLATE("https://www.googleapis.com"));
}

QString GoogleSettings::youTubeBaseURL()
{
    return baseURL(youTubeBaseURLKey, NEVER_TRANSLATE("https://www.googleapis.com"));
}

QString GoogleSettings::urlShortenerBaseURL()
{
    return baseURL(urlShortenerBaseURLKey, NEVER_TRANSLATE("https://www.googleapis.com"));
}

std::optional<QUrl> GoogleSettings::endpointURL(const QString &text)
{
    return QRXServiceSettings::endpointURL(text);
}

} // namespace qrx
