#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The OAuth client settings and the service's addresses. Every address and both client values are
// user defaults (so a deployment, or a test, can point them elsewhere); the client secret is never
// logged or shown.
class BoxConstants
{
public:
    // User-defaults keys.
    static constexpr char apiBaseURLKey[] = "BoxAPIBaseURL";
    static constexpr char uploadBaseURLKey[] = "BoxUploadBaseURL";
    static constexpr char accountBaseURLKey[] = "BoxAccountBaseURL";
    static constexpr char clientIdKey[] = "BoxClientID";
    static constexpr char clientSecretKey[] = "BoxClientSecret";

    // The API host (every call but the upload), the upload host and the account host (the
    // authorize page), as base URLs without a trailing slash.
    static QString apiBaseURL();
    static QString uploadBaseURL();
    static QString accountBaseURL();

    static QString clientId();
    static QString clientSecret();
    // The host product's URL scheme; the host catches the redirect and hands it back.
    static QString redirectUrl();

    // The authorize page for the state, or none when the text is not a valid URL or breaks the
    // address rule (HTTPS, or HTTP to loopback). Nothing in it is escaped.
    static std::optional<QUrl> authUrl(const QString &state);
};

} // namespace qrx
