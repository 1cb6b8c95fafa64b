/*
 * Looks up Dropbox's addresses and the application's key and secret by settings key, handing over
 * a built-in value with each lookup. Nothing is cached here, so every call asks QRXServiceSettings
 * again.
 */
#include "DropboxSettings.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/QRXServiceSettings.h>

namespace qrx {

namespace {
// Short local names for two static functions; base addresses go through their own lookup, the key
// and secret through the general one.
const auto setting = &QRXServiceSettings::setting;
const auto baseURL = &QRXServiceSettings::baseURL;
} // namespace

QString DropboxSettings::apiBaseURL()
{
    return baseURL(apiBaseURLKey, NEVER_TRANSLATE("https://api.dropboxapi.com"));
}

QString DropboxSettings::contentBaseURL()
{
    return baseURL(contentBaseURLKey, NEVER_TRANSLATE("https://content.dropboxapi.com"));
}

QString DropboxSettings::authorizeBaseURL()
{
    return baseURL(authorizeBaseURLKey, NEVER_TRANSLATE("https://www.dropbox.com"));
}

QString DropboxSettings::appKey()
{
    return setting(appKeyKey, NEVER_TRANSLATE("velmarinedropboxappkey"));
}

QString DropboxSettings::appSecret()
{
    return setting(appSecretKey, NEVER_TRANSLATE("VelmarineDropboxAppSecret"));
}

// Has no settings key, so a stored setting cannot change it. The plugin's redirect route uses it
// as its address.
QString DropboxSettings::redirectURL()
{
    return QStringLiteral(NEVER_TRANSLATE("com.velmarine.framix2022://dropbox/authorize"));
}

} // namespace qrx
