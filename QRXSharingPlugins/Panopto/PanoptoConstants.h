#pragma once

#include <QString>

#include <chrono>

namespace qrx {

// The values the Panopto output works with. The client credentials and the service addresses are
// settings (user defaults) so that a build or a test can point them elsewhere; the defaults below
// are placeholders of the default configuration.
class PanoptoConstants
{
public:
    // User-defaults keys of the settings.
    static QString clientIdKey();          // "PanoptoClientId"
    static QString clientSecretKey();      // "PanoptoClientSecret"
    static QString signInHostKey();        // "PanoptoSignInHost"
    static QString shareUrlBaseKey();      // "PanoptoShareUrlBase"
    static QString statusPollingLimitKey();   // "PanoptoStatusPollingLimit"

    // The OAuth 2.0 client identifier and secret issued for the application. Never logged.
    static QString clientId();
    static QString clientSecret();
    // The host (and optional port) of the service's central sign-in page.
    static QString signInHost();
    // The service's public site: the viewer link's base when no account is stored.
    static QString shareUrlBase();
    // How long a publish waits for the site to finish processing the video before it gives up:
    // the setting in seconds (a positive number), else 30 minutes.
    static std::chrono::milliseconds statusPollingLimit();
    static constexpr std::chrono::minutes defaultStatusPollingLimit{30};

    // Service name and account key of the keychain item that holds the signed-in account.
    static QString keychainName();
    // The redirect URIs of the screen-capture host and of the video editor.
    static QString framixRedirectUri();
    static QString motiviewRedirectUri();

    static constexpr qint64 publishingState = 3;
    // The upload-session state that means processing has finished.
    static constexpr qint64 processingDoneState = 4;
};

} // namespace qrx
