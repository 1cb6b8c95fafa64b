#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The OAuth client values and the service addresses that the Google Drive and YouTube outputs
// share. Each is a user default, so a deployment (or a test) points them elsewhere; the defaults
// are placeholders of the right shape until the values the service issues are supplied. The
// client secret is never logged or shown.
class GoogleSettings
{
public:
    // User-defaults keys.
    static constexpr char clientIDKey[] = "GoogleClientID";
    static constexpr char clientSecretKey[] = "GoogleClientSecret";
    static constexpr char redirectURLKey[] = "GoogleRedirectURL";
    static constexpr char authorizationBaseURLKey[] = "GoogleAuthorizationBaseURL";
    static constexpr char tokenBaseURLKey[] = "GoogleTokenBaseURL";
    static constexpr char userInfoBaseURLKey[] = "GoogleUserInfoBaseURL";
    static constexpr char driveBaseURLKey[] = "GoogleDriveBaseURL";
    static constexpr char youTubeBaseURLKey[] = "YouTubeBaseURL";
    static constexpr char urlShortenerBaseURLKey[] = "GoogleURLShortenerBaseURL";

    static QString clientID();
    static QString clientSecret();
    // The client identifier's dot-separated labels in reverse order as the scheme, then
    // ":/oauthredirect"; a user default replaces it.
    static QString redirectURL();
    static QString redirectURLForClientID(const QString &clientID);

    // Base URLs without a trailing slash.
    static QString authorizationBaseURL();
    static QString tokenBaseURL();
    static QString userInfoBaseURL();
    // Drive and YouTube: the API host, which also takes uploads under "/upload".
    static QString driveBaseURL();
    static QString youTubeBaseURL();
    static QString urlShortenerBaseURL();

    // A URL the clients may send to: HTTPS anywhere, plain HTTP to a loopback address only.
    static std::optional<QUrl> endpointURL(const QString &text);
};

} // namespace qrx
