#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// What the web outputs read from user defaults: service addresses and client credentials, each
// with the value shipped when the user default is not set.
struct QRXServiceSettings
{
    // The user default's text, or the fallback when it is unset or empty.
    static QString setting(const char *key, const char *fallback);
    // The same for a base address, without trailing slashes.
    static QString baseURL(const char *key, const char *fallback);
    // A URL a client may send credentials to: HTTPS anywhere, plain HTTP to loopback only.
    static std::optional<QUrl> endpointURL(const QString &text);
};

} // namespace qrx
