#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The output's web service settings. The service's address and the OAuth client credentials the
// application was issued are user defaults, so a deployment (or a test) can point the output
// elsewhere; the built-in values stand in when a setting is absent.
class SlackConstants
{
public:
    // User-defaults keys: "SlackServiceBaseURL", "SlackClientID", "SlackClientSecret".
    static QString baseURLKey();
    static QString clientIdKey();
    static QString clientSecretKey();

    // The service's address (scheme, host and port; no path). A setting that breaks the address
    // rule (QRXServiceSettings::endpointURL) falls back to the built-in address.
    static QUrl baseURL();
    static QString clientId();
    // Never written to the log or shown.
    static QString clientSecret();

    static QString authScopes();
    static QString redirectUrl();

    // The authorize page for this state, or none when the text does not form a URL that keeps the
    // address rule.
    static std::optional<QUrl> authUrl(const QString &state);
};

} // namespace qrx
