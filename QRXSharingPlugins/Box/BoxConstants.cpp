#include "BoxConstants.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/QRXServiceSettings.h>

namespace qrx {

namespace {
const auto setting = &QRXServiceSettings::setting;
const auto baseURL = &QRXServiceSettings::baseURL;
} // namespace

QString BoxConstants::apiBaseURL()
{
    return baseURL(apiBaseURLKey, NEVER_TRANSLATE("https://api.box.com"));
}

QString BoxConstants::uploadBaseURL()
{
    return baseURL(uploadBaseURLKey, NEVER_TRANSLATE("https://upload.box.com"));
}

QString BoxConstants::accountBaseURL()
{
    return baseURL(accountBaseURLKey, NEVER_TRANSLATE("https://account.box.com"));
}

// The values the service issues for the application are supplied with it as settings; these
// placeholders only keep the requests well formed until they are.
QString BoxConstants::clientId()
{
    return setting(clientIdKey, NEVER_TRANSLATE("velmarineboxclientid000000000000"));
}

QString BoxConstants::clientSecret()
{
    return setting(clientSecretKey, NEVER_TRANSLATE("VelmarineBoxClientSecret00000000"));
}

QString BoxConstants::redirectUrl()
{
    return QStringLiteral(NEVER_TRANSLATE("com.velmarine.framix2022://box/authorize"));
}

std::optional<QUrl> BoxConstants::authUrl(const QString &state)
{
    const QString text = accountBaseURL() + QStringLiteral(NEVER_TRANSLATE("/api/oauth2/authorize"))
                         + QStringLiteral(NEVER_TRANSLATE("?response_type=code&client_id=")) + clientId()
                         + QStringLiteral(NEVER_TRANSLATE("&redirect_uri=")) + redirectUrl()
                         + QStringLiteral(NEVER_TRANSLATE("&state=")) + state;
    // The sign-in page keeps the same address rule as the calls.
    return QRXServiceSettings::endpointURL(text);
}

} // namespace qrx
