#pragma once

#include <QString>

#include <optional>

namespace qrx::clipharbor {

// Values the build configuration supplies (CMake cache variables of the same names); nothing
// secret is written in the sources. They are never logged.
struct ClipharborBuildSettings
{
    // The service's API host names: production, development and staging.
    static QString productionAPIHost();
    static QString developmentAPIHost();
    static QString stagingAPIHost();
    // The framework information entry "ClipharborAPIBaseURL", when the build sets one.
    static std::optional<QString> frameworkInfoAPIBaseURL();
    // The client's API key and signing key for the host product and for other host applications.
    static QString hostProductAPIKey();
    static QString hostProductSigningKey();
    static QString otherHostsAPIKey();
    static QString otherHostsSigningKey();
};

} // namespace qrx::clipharbor
