/*
 * Wraps the macros of the build's values header in functions that return strings. QStringLiteral
 * needs each macro to expand to a string literal, not to a bare word.
 */
#include "ClipharborBuildSettings.h"

#include "ClipharborBuildSettingsValues.h"

namespace qrx::clipharbor {

QString ClipharborBuildSettings::productionAPIHost()
{
    return QStringLiteral(CLIPHARBOR_API_HOST);
}

QString ClipharborBuildSettings::developmentAPIHost()
{
    return QStringLiteral(CLIPHARBOR_DEV_API_HOST);
}

QString ClipharborBuildSettings::stagingAPIHost()
{
    return QStringLiteral(CLIPHARBOR_STAGE_API_HOST);
}

std::optional<QString> ClipharborBuildSettings::frameworkInfoAPIBaseURL()
{
    const QString value = QStringLiteral(CLIPHARBOR_API_BASE_URL);
    // An empty macro counts as not set. Returning none lets the caller's value_or() fall back to
    // the production host, which an empty string would prevent.
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QString ClipharborBuildSettings::hostProductAPIKey()
{
    return QStringLiteral(CLIPHARBOR_HOST_PRODUCT_API_KEY);
}

QString ClipharborBuildSettings::hostProductSigningKey()
{
    return QStringLiteral(CLIPHARBOR_HOST_PRODUCT_SIGNING_KEY);
}

QString ClipharborBuildSettings::otherHostsAPIKey()
{
    return QStringLiteral(CLIPHARBOR_OTHER_HOSTS_API_KEY);
}

QString ClipharborBuildSettings::otherHostsSigningKey()
{
    return QStringLiteral(CLIPHARBOR_OTHER_HOSTS_SIGNING_KEY);
}

} // namespace qrx::clipharbor
