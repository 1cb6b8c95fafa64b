#pragma once

#include "DropboxClient.h"

#include <QDateTime>
#include <QMap>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// The linked accounts and the browser sign-in. Each linked account's tokens are kept in the
// keychain (service "Velmarine Dropbox Plugin", account the account id; see DropboxTokenStore,
// which keeps them fresh); the ids of the linked accounts are a user default. Main thread.
//
// Sign-in: authorizeFromControllerDesktop() opens the service's sign-in page in the browser (code
// flow with a proof key and a fresh state); the service redirects to the host product's URL scheme
// and the host hands that URL to handleRedirectURL(), which checks the state, exchanges the code
// for tokens, stores them and answers the account id. The host passes that id on under "userId".
class DropboxClientsManager
{
public:
    static constexpr char keychainName[] = "Velmarine Dropbox Plugin";
    static constexpr char linkedAccountsKey[] = "DropboxLinkedAccountIds";
    // The error domain of failed sign-ins; a refused sign-in has code -3, a rejected code 401.
    static constexpr char authErrorDomain[] = "DropboxAuthErrorDomain";

    using ClientFactory = std::function<std::shared_ptr<DropboxUserClient>(const QString &accountId, const QString &accessToken)>;
    using OpenURLAction = std::function<void(const QUrl &url)>;
    using RedirectCompletion = std::function<void(std::optional<QString> accountId, std::optional<QRXError> error)>;

    // Account id to authorized client, for every linked account.
    static QMap<QString, std::shared_ptr<DropboxUserClient>> authorizedClients();
    // The client of one account, or none.
    static std::shared_ptr<DropboxUserClient> authorizedClient(const QString &accountId);

    // Starts the browser sign-in with the scopes (none: the application's own, older sign-in) and
    // returns at once; `openURL` is handed the sign-in page. Replaces a sign-in still pending.
    // False, with nothing opened, when the page's address breaks the address rule (HTTPS, or
    // HTTP to loopback only).
    static bool authorizeFromControllerDesktop(const std::optional<QStringList> &scopes, OpenURLAction openURL);
    // Whether the URL is to the host's redirect address.
    static bool isRedirectURL(const QUrl &url);
    // Whether the URL is the redirect of the pending sign-in: to the redirect address, with its state.
    static bool awaitsRedirect(const QUrl &url);
    // Completes the pending sign-in from the redirect. The completion runs once, on the main thread.
    static void handleRedirectURL(const QUrl &url, RedirectCompletion completion);

    // Forgets every linked account and its tokens.
    static void unlinkAndResetClients();

    // How clients are made from stored tokens; an empty function restores DropboxHTTPClient.
    static void setClientFactory(ClientFactory factory);
    // Links an account directly (as a finished sign-in does), with when its access token expires.
    static void storeAccount(const QString &accountId, const QString &accessToken, const QString &refreshToken,
                             const std::optional<QDateTime> &expiresAt = std::nullopt);
    static bool isLinked(const QString &accountId);
    // Forgets one account and its tokens (its sign-in is over).
    static void unlinkAccount(const QString &accountId);
};

} // namespace qrx
