/*
 * Supplies the client credentials, addresses and time limit of the Panopto output, plus its fixed
 * names. The settings are read from the user defaults on each call and nothing is cached here, so
 * callers should not expect two calls to agree if a setting changes in between. The keychain name
 * and the redirect URIs can't be overridden.
 */
#include "PanoptoConstants.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <algorithm>

namespace qrx {

namespace {

// An empty stored value counts as unset, so a setting can be replaced but not blanked.
QString setting(const QString &key, const char *fallback)
{
    const QString value = QRXUserDefaults::standardUserDefaults().stringForKey(key);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString PanoptoConstants::clientIdKey() { return QStringLiteral(NEVER_TRANSLATE("PanoptoClientId")); }
QString PanoptoConstants::clientSecretKey() { return QStringLiteral(NEVER_TRANSLATE("PanoptoClientSecret")); }
QString PanoptoConstants::signInHostKey() { return QStringLiteral(NEVER_TRANSLATE("PanoptoSignInHost")); }
QString PanoptoConstants::shareUrlBaseKey() { return QStringLiteral(NEVER_TRANSLATE("PanoptoShareUrlBase")); }
QString PanoptoConstants::statusPollingLimitKey() { return QStringLiteral(NEVER_TRANSLATE("PanoptoStatusPollingLimit")); }

QString PanoptoConstants::clientId()
{
    return setting(clientIdKey(), NEVER_TRANSLATE("7c3e9f15-8a2d-4b6e-9f71-c5d8e2a4b093"));
}

QString PanoptoConstants::clientSecret()
{
    return setting(clientSecretKey(), NEVER_TRANSLATE("Qe7Kp9Jq4Jz3Uf6Eb6Np4Gn4Ww5Xc5Cu1Ky5Xd1Hx+Y="));
}

QString PanoptoConstants::signInHost()
{
    return setting(signInHostKey(), NEVER_TRANSLATE("signin.panopto.example"));
}

QString PanoptoConstants::shareUrlBase()
{
    return setting(shareUrlBaseKey(), NEVER_TRANSLATE("https://www.panopto.example"));
}

std::chrono::milliseconds PanoptoConstants::statusPollingLimit()
{
    bool isNumber = false;
    // isNumber stays false when the value can't be read as a number. The test below is written
    // !(seconds > 0) because NaN would slip through seconds <= 0.
    const double seconds = QRXUserDefaults::standardUserDefaults().objectForKey(statusPollingLimitKey()).toDouble(&isNumber);
    // Past a year the number means no more than "very long".
    if (!isNumber || !(seconds > 0))
        return defaultStatusPollingLimit;
    // The cap comes before the cast, so a huge or infinite setting can't overflow the integer. 90
    // gives 90000 ms, 0.5 gives 500 ms, and the cap of 31622400 seconds gives 31622400000 ms.
    return std::chrono::milliseconds(qint64(std::min(seconds, 366.0 * 24 * 3600) * 1000));
}

QString PanoptoConstants::keychainName() { return QStringLiteral(NEVER_TRANSLATE("Panopto Account")); }

QString PanoptoConstants::framixRedirectUri()
{
    return QStringLiteral(NEVER_TRANSLATE("velmarineframix://output/panopto/auth"));
}

QString PanoptoConstants::motiviewRedirectUri()
{
    return QStringLiteral(NEVER_TRANSLATE("velmarinemotiview://output/panopto/auth"));
}

} // namespace qrx
