#pragma once

#include <QString>

namespace qrx {

// The service's addresses and the application's key and secret. Each is a user default, so a
// deployment (or a test) can point it elsewhere; the values here are placeholders until the
// application's own are supplied. The secret is never logged or shown.
class DropboxSettings
{
public:
    static constexpr char apiBaseURLKey[] = "DropboxAPIBaseURL";
    static constexpr char contentBaseURLKey[] = "DropboxContentBaseURL";
    static constexpr char authorizeBaseURLKey[] = "DropboxAuthorizeBaseURL";
    static constexpr char appKeyKey[] = "DropboxAppKey";
    static constexpr char appSecretKey[] = "DropboxAppSecret";

    // Base URLs without a trailing slash: the API host (every call but the uploads), the content
    // host (uploads) and the host of the browser sign-in page.
    static QString apiBaseURL();
    static QString contentBaseURL();
    static QString authorizeBaseURL();

    static QString appKey();
    static QString appSecret();
    // The host product's URL scheme; the host catches the redirect and hands it back.
    static QString redirectURL();
};

} // namespace qrx
