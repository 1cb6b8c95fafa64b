/*
 * Links Dropbox accounts through a browser sign-in and makes clients for the linked ones. The ids
 * of linked accounts sit in the user defaults and their tokens in DropboxTokenStore, and a client
 * is made only when both have the account. A sign-in spans two calls:
 * authorizeFromControllerDesktop() leaves a state and a verifier in pending(), and
 * handleRedirectURL() takes them out, trades the code for tokens and ends in storeAccount(). The
 * pending sign-in and the client factory are process-wide statics without a lock.
 */
#include "DropboxClientsManager.h"

#include <QRXSharing/QRXServiceSettings.h>

#include "DropboxHTTPClient.h"
#include "DropboxSettings.h"
#include "DropboxTokenStore.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace qrx {

namespace {

// What has to survive between opening the page and the redirect. The state travels in the page's
// URL, while the verifier stays here until the token exchange. Both are held in memory only, so a
// redirect that arrives after a restart matches nothing.
struct PendingSignIn
{
    QString state;
    QString codeVerifier;
};

// There is a single slot: a second sign-in overwrites the first, whose redirect then fails the
// state comparison.
std::optional<PendingSignIn> &pending()
{
    static std::optional<PendingSignIn> signIn;
    return signIn;
}

DropboxClientsManager::ClientFactory &factory()
{
    static DropboxClientsManager::ClientFactory made;
    return made;
}

// The argument counts random bytes, not characters: 16 bytes give 22 characters and 48 give 64.
// The URL-safe alphabet without padding lets the text stand in a query unescaped.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // The array starts uninitialized, so every byte has to be written here.
    for (char &c : data)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QStringList linkedAccounts()
{
    return QRXUserDefaults::standardUserDefaults()
        .objectForKey(QLatin1String(DropboxClientsManager::linkedAccountsKey))
        .toStringList();
}

void setLinkedAccounts(const QStringList &ids)
{
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    if (ids.isEmpty())
        defaults.removeObjectForKey(QLatin1String(DropboxClientsManager::linkedAccountsKey));
    else
        defaults.setObject(ids, QLatin1String(DropboxClientsManager::linkedAccountsKey));
}

QRXError authError(qint64 code, const QString &description)
{
    return QRXError::withDescription(QLatin1String(DropboxClientsManager::authErrorDomain), code, description);
}

} // namespace

// An id whose tokens cannot be loaded is left out, so the map can be smaller than the list of
// linked ids.
QMap<QString, std::shared_ptr<DropboxUserClient>> DropboxClientsManager::authorizedClients()
{
    QMap<QString, std::shared_ptr<DropboxUserClient>> clients;
    for (const QString &id : linkedAccounts()) {
        if (std::shared_ptr<DropboxUserClient> client = authorizedClient(id))
            clients.insert(id, client);
    }
    return clients;
}

std::shared_ptr<DropboxUserClient> DropboxClientsManager::authorizedClient(const QString &accountId)
{
    if (!isLinked(accountId))
        return nullptr;
    const std::optional<DropboxTokens> tokens = DropboxTokenStore::load(accountId);
    if (!tokens)
        return nullptr;
    // An installed factory takes precedence and gets the access token as it was stored at this
    // moment.
    if (factory())
        return factory()(accountId, tokens->accessToken);
    // Its calls take the account's tokens from the store, which keeps them fresh.
    return std::make_shared<DropboxHTTPClient>(accountId, tokens->accessToken, DropboxHTTPClient::Tokens::ofLinkedAccount);
}

bool DropboxClientsManager::authorizeFromControllerDesktop(const std::optional<QStringList> &scopes, OpenURLAction openURL)
{
    PendingSignIn signIn{randomToken(16), randomToken(48)};
    // The page receives only this SHA-256 digest of the verifier, 32 bytes written as 43
    // characters. The verifier itself follows in the exchange, which proves that both steps come
    // from the same process.
    const QByteArray challenge = QCryptographicHash::hash(signIn.codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrl url(DropboxSettings::authorizeBaseURL() + QStringLiteral(NEVER_TRANSLATE("/oauth2/authorize")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("client_id")), DropboxSettings::appKey());
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("response_type")), QStringLiteral(NEVER_TRANSLATE("code")));
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("redirect_uri")), DropboxSettings::redirectURL());
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("state")), signIn.state);
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("code_challenge")), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("code_challenge_method")), QStringLiteral(NEVER_TRANSLATE("S256")));
    // Offline access asks for a refresh token as well, without which the access token could not be
    // renewed later.
    query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("token_access_type")), QStringLiteral(NEVER_TRANSLATE("offline")));
    if (scopes) {
        query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("scope")), scopes->join(QLatin1Char(' ')));
        query.addQueryItem(QStringLiteral(NEVER_TRANSLATE("include_granted_scopes")), QStringLiteral(NEVER_TRANSLATE("none")));
    }
    url.setQuery(query);
    // Checked before pending() is touched, so a refused address leaves an earlier sign-in waiting
    // as it was.
    if (!QRXServiceSettings::endpointURL(url))
        return false;
    // Stored before the page opens, so that the redirect finds its state however soon it comes.
    pending() = signIn;
    if (openURL)
        openURL(url);
    return true;
}

// The query is left out of the comparison because it differs for each sign-in: it carries the code
// and the state.
bool DropboxClientsManager::isRedirectURL(const QUrl &url)
{
    const QUrl redirect(DropboxSettings::redirectURL());
    return url.scheme() == redirect.scheme() && url.host() == redirect.host() && url.path() == redirect.path();
}

bool DropboxClientsManager::awaitsRedirect(const QUrl &url)
{
    const std::optional<PendingSignIn> &signIn = pending();
    return isRedirectURL(url) && signIn
           && QUrlQuery(url).queryItemValue(QStringLiteral(NEVER_TRANSLATE("state"))) == signIn->state;
}

void DropboxClientsManager::handleRedirectURL(const QUrl &url, RedirectCompletion completion)
{
    // Each outcome below goes through this function and so reaches the completion by way of the
    // main queue, early failures included.
    auto finish = [completion](std::optional<QString> id, std::optional<QRXError> error) {
        QRXMainQueue::async([completion, id, error] { completion(id, error); });
    };
    const QUrlQuery query(url);
    // A copy, not a reference: pending() is reset below while the verifier is still needed for the
    // exchange.
    const std::optional<PendingSignIn> signIn = pending();
    // Only the redirect of the sign-in this process started is accepted, and only once.
    if (!awaitsRedirect(url)) {
        // A redirect that does not match leaves the pending sign-in in place, so the right one can
        // still complete it.
        finish(std::nullopt, authError(401, QStringLiteral("The sign-in could not be verified.")));
        return;
    }
    // Cleared before the code is looked at, so a refusal uses up the sign-in too and the same URL
    // is not accepted twice.
    pending().reset();
    const QString code = query.queryItemValue(QStringLiteral(NEVER_TRANSLATE("code")));
    if (code.isEmpty()) {
        const bool refused = query.queryItemValue(QStringLiteral(NEVER_TRANSLATE("error"))) == QLatin1String("access_denied");
        finish(std::nullopt, authError(refused ? -3 : 401, QStringLiteral("The sign-in did not complete.")));
        return;
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("grant_type")), QStringLiteral(NEVER_TRANSLATE("authorization_code")));
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("code")), code);
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("code_verifier")), signIn->codeVerifier);
    // OAuth requires the same redirect address here as in the authorization request.
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("redirect_uri")), DropboxSettings::redirectURL());
    DropboxTokenStore::requestTokens(form, [finish](qint64 status, const QVariantMap &json, std::optional<QRXError> failure) {
        if (failure) {
            finish(std::nullopt, failure);
            return;
        }
        // Missing values read as empty strings, so the check below covers absent and empty ones
        // alike.
        const QString accountId = json.value(QStringLiteral(NEVER_TRANSLATE("account_id"))).toString();
        const QString access = json.value(QStringLiteral(NEVER_TRANSLATE("access_token"))).toString();
        if (status != 200 || accountId.isEmpty() || access.isEmpty()) {
            finish(std::nullopt, authError(401, QStringLiteral("The sign-in was not accepted.")));
            return;
        }
        // How long the access token lasts is kept with it, so that it is renewed in time.
        const std::optional<qint64> lifetime = JSONReplyReader::integer(json.value(QStringLiteral(NEVER_TRANSLATE("expires_in"))));
        // An "expires_in" of 14400 stores an expiry four hours from now; without one, the tokens
        // are stored with no expiry.
        storeAccount(accountId, access, json.value(QStringLiteral(NEVER_TRANSLATE("refresh_token"))).toString(),
                     lifetime ? std::optional(QDateTime::currentDateTimeUtc().addSecs(*lifetime)) : std::nullopt);
        finish(accountId, std::nullopt);
    });
}

// The tokens are saved before the id is listed, so a newly listed account already has them.
// Signing in again replaces the tokens and adds no second entry to the list.
void DropboxClientsManager::storeAccount(const QString &accountId, const QString &accessToken, const QString &refreshToken,
                                         const std::optional<QDateTime> &expiresAt)
{
    DropboxTokenStore::save(accountId, DropboxTokens{accessToken, refreshToken, expiresAt});
    QStringList ids = linkedAccounts();
    if (!ids.contains(accountId)) {
        ids.append(accountId);
        setLinkedAccounts(ids);
    }
}

bool DropboxClientsManager::isLinked(const QString &accountId)
{
    return !accountId.isEmpty() && linkedAccounts().contains(accountId);
}

void DropboxClientsManager::unlinkAccount(const QString &accountId)
{
    QRXKeyChain::remove(QLatin1String(keychainName), accountId);
    QStringList ids = linkedAccounts();
    ids.removeAll(accountId);
    setLinkedAccounts(ids);
}

// The list tells which keychain entries to remove, so it may be cleared only after the loop.
void DropboxClientsManager::unlinkAndResetClients()
{
    for (const QString &id : linkedAccounts())
        QRXKeyChain::remove(QLatin1String(keychainName), id);
    setLinkedAccounts({});
}

void DropboxClientsManager::setClientFactory(ClientFactory made)
{
    factory() = std::move(made);
}

} // namespace qrx
