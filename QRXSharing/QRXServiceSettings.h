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
    // The one rule for every address a web output sends to, configured (API and upload bases,
    // sign-in pages) or handed out by a service (upload targets, upload sessions): HTTPS anywhere,
    // plain HTTP to a loopback host only (127.0.0.0/8, ::1, "localhost"). The URL, or none.
    static std::optional<QUrl> endpointURL(const QString &text);
    static std::optional<QUrl> endpointURL(const QUrl &url);
};

} // namespace qrx
