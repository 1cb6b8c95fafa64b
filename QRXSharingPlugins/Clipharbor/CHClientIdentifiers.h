#pragma once

#include <QString>

namespace qrx {

// The client's identity with the hosting service, chosen by the host application's name.
class CHClientIdentifiers
{
public:
    // The folder customization template: "Framix", "Quillet", "Motiview for Mac" or empty.
    static QString templateName();
    // Fills in the API key and the signing key (the host product's pair, or that of other hosts).
    static void errorCodeOfError(QString &apiKey, QString &signingKey);

    // The host application's name (the main bundle's name entry).
    static QString hostBundleName();
};

} // namespace qrx
