/*
 * Picks the folder template and the key pair by the running application's name.
 */
#include "CHClientIdentifiers.h"

#include "ClipharborBuildSettings.h"

#include <QCoreApplication>

namespace qrx {

using clipharbor::ClipharborBuildSettings;

QString CHClientIdentifiers::hostBundleName()
{
    return QCoreApplication::applicationName();
}

QString CHClientIdentifiers::templateName()
{
    const QString name = hostBundleName();
    if (name.compare(QLatin1String("Framix"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Framix");
    if (name.compare(QLatin1String("Quillet"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Quillet");
    // Unlike the two tests above, this is a case-sensitive prefix match: "Motiview 3" matches,
    // "motiview" does not.
    if (name.startsWith(QLatin1String("Motiview")))
        return QStringLiteral("Motiview for Mac");
    return {};
}

void CHClientIdentifiers::errorCodeOfError(QString &apiKey, QString &signingKey)
{
    // Framix, in any case, gets the host product's pair; Quillet and Motiview have templates of
    // their own but use the other hosts' keys.
    if (hostBundleName().compare(QLatin1String("Framix"), Qt::CaseInsensitive) == 0) {
        apiKey = ClipharborBuildSettings::hostProductAPIKey();
        signingKey = ClipharborBuildSettings::hostProductSigningKey();
    } else {
        apiKey = ClipharborBuildSettings::otherHostsAPIKey();
        signingKey = ClipharborBuildSettings::otherHostsSigningKey();
    }
}

} // namespace qrx
