/*
 * Signs the user in through the browser with OAuth and PKCE and keeps the resulting account in
 * memory and in the keychain. A sign-in stores a verifier and a state, then opens the browser; the
 * redirect must bring back the same state, and its code is exchanged together with the verifier
 * for tokens. Sign-in and token refresh both end in handleTokenResponse, which builds the account
 * from the token's claims. One mutex guards the account, listener, verifier and state; it is
 * released before listeners or completions run, so these may call back into the object.
 */
#include "PanoptoAPI.h"

#include "PKCEGenerator.h"
#include "PanoptoAuthRequests.h"
#include "PanoptoConstants.h"
#include "PanoptoJWT.h"
#include "PanoptoURLs.h"

#include <QRXSharing/HTTP/HTTPClient.h>

#include <QDebug>
#include <QNetworkAccessManager>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainInternal.h>
#include <QRXSharing/QRXServiceSettings.h>

#include <QStringList>
#include <QUrlQuery>

#include <utility>

namespace qrx {

namespace {

// The host's completion, told an exchange's failure as an error object.
PanoptoAPI::FailureCompletion reportingTo(PanoptoAPI::AuthCompletion completion)
{
    return [completion = std::move(completion)](std::optional<PanoptoFailure> failure) {
        completion(failure ? std::optional<QRXError>(failure->toError()) : std::nullopt);
    };
}

} // namespace

// Created on first use, and only once even if several threads arrive together. It has to be a
// shared_ptr because the request callbacks rely on weak_from_this().
std::shared_ptr<PanoptoAPI> PanoptoAPI::shared()
{
    static const std::shared_ptr<PanoptoAPI> instance = std::make_shared<PanoptoAPI>();
    return instance;
}

// The stored account is loaded here, so a new object is already signed in if the keychain holds a
// usable entry. No listener can be set yet, and none is told.
PanoptoAPI::PanoptoAPI(QNetworkAccessManager *session)
    : m_session(session)
    , m_httpClient(std::make_shared<HTTPClient>(session))
{
    loadAccount();
}

PanoptoAPI::~PanoptoAPI() = default;

// Returns a copy, so callers can go on using it while another thread replaces the account.
std::optional<PanoptoAccount> PanoptoAPI::account() const
{
    QMutexLocker locker(&m_mutex);
    return m_account;
}

void PanoptoAPI::setAccount(const std::optional<PanoptoAccount> &account)
{
    QMutexLocker locker(&m_mutex);
    m_account = account;
}

std::function<void()> PanoptoAPI::authenticationCompletion() const
{
    QMutexLocker locker(&m_mutex);
    return m_authenticationCompletion;
}

void PanoptoAPI::setAuthenticationCompletion(std::function<void()> completion)
{
    QMutexLocker locker(&m_mutex);
    m_authenticationCompletion = std::move(completion);
}

std::optional<QString> PanoptoAPI::codeVerifier() const
{
    QMutexLocker locker(&m_mutex);
    return m_codeVerifier;
}

// Starts a sign-in. Failures on the way simply return, with no completion to tell; the outcome
// arrives later through the redirect and parseUrl.
void PanoptoAPI::authenticate(const QString &clientRedirect)
{
    const std::optional<QString> verifier = PKCEGenerator::getVerifier();
    if (!verifier)
        return;
    // The state ties the redirect to this sign-in, so a redirect that another party crafted is refused.
    const std::optional<QString> state = PKCEGenerator::getVerifier();
    if (!state)
        return;
    {
        // Both values are replaced together, before the browser opens, so they are in place when
        // the redirect comes. Starting a second sign-in makes the redirect of the first one fail
        // the state check.
        QMutexLocker locker(&m_mutex);
        m_codeVerifier = verifier;
        m_state = state;
    }
    const std::optional<QString> challenge = PKCEGenerator::getCodeChallenge(*verifier);
    if (!challenge)
        return;

    static const QStringList scopes{QStringLiteral("api"), QStringLiteral("openid"), QStringLiteral("profile"),
                                    QStringLiteral("offline_access")};
    // These parameters are joined as plain text, because the whole string is encoded once below.
    // There "&" becomes "%26" and "=" becomes "%3D", so all of them travel as the single value of
    // redirectParams.
    const QString inner = QStringLiteral("client_id=") + PanoptoConstants::clientId() + QLatin1Char('&')
                        + QStringLiteral("scope=") + scopes.join(QLatin1Char(' ')) + QLatin1Char('&')
                        + QStringLiteral("redirect_uri=") + clientRedirect + QLatin1Char('&')
                        + QStringLiteral("response_type=code token&")
                        + QStringLiteral("code_challenge=") + *challenge + QLatin1Char('&')
                        + QStringLiteral("code_challenge_method=S256&")
                        + QStringLiteral("state=") + *state;
    const QString text = QStringLiteral("https://") + PanoptoConstants::signInHost() + QStringLiteral("/?")
                       + QStringLiteral("destination=")
                       + panoptoFormEncode(QStringLiteral("/Panopto/oauth2/connect/authorize")) + QLatin1Char('&')
                       + QStringLiteral("redirectParams=") + panoptoFormEncode(inner);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return;
    QRXWorkspace::shared()->openURL(url);
}

// Reads the values from the part after "#". In "code=abc&state=xyz&flag" it finds the code abc and
// the state xyz and skips "flag". A piece with more than one "=" is skipped as well, and when a
// name is repeated the last value wins. Missing values stay empty for the caller to check.
std::optional<PanoptoAPI::RedirectFragment> PanoptoAPI::readFragment(const QUrl &url)
{
    if (!url.isValid() || !url.hasFragment())
        return std::nullopt;
    RedirectFragment read;
    for (const QString &piece : url.fragment(QUrl::FullyDecoded).split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        if (parts[0] == QLatin1String("code"))
            read.code = parts[1];
        else if (parts[0] == QLatin1String("access_token"))
            read.accessToken = parts[1];
        else if (parts[0] == QLatin1String("state"))
            read.state = parts[1];
    }
    return read;
}

bool PanoptoAPI::isPendingState(const std::optional<QString> &state) const
{
    QMutexLocker locker(&m_mutex);
    // The first test matters: with no sign-in pending, a redirect without a state would otherwise
    // compare equal, both being empty.
    return m_state && state == m_state;
}

// Only looks and uses nothing up, so it can be asked before parseUrl is called with the same URL.
bool PanoptoAPI::awaitsRedirect(const QUrl &url) const
{
    const std::optional<RedirectFragment> fragment = readFragment(url);
    return fragment && isPendingState(fragment->state);
}

// Returns true once the redirect has been accepted and handed to exchangeCode, which may still
// fail; false means the completion has already been called with authenticationFailed.
bool PanoptoAPI::parseUrl(const QUrl &url, const QString &redirectUri, AuthCompletion completionHandler)
{
    // Refers to the caller's completion handler, so it must not be used after the handler has been
    // moved into reportingTo below.
    auto fail = [&completionHandler] {
        completionHandler(makePanoptoError(PanoptoError::authenticationFailed));
        return false;
    };
    const std::optional<RedirectFragment> fragment = readFragment(url);
    if (!fragment)
        return fail();
    // Only the redirect of the sign-in started here is read, and only once: it uses up the
    // sign-in's state and verifier.
    std::optional<QString> verifier;
    {
        // Comparing and clearing happen under one lock, so of two identical redirects arriving
        // together only one gets through. A redirect with another state leaves the pending sign-in
        // untouched.
        QMutexLocker locker(&m_mutex);
        // Unlocks first because fail() runs the host's completion, which may call methods that
        // take the same mutex.
        if (!m_state || fragment->state != m_state)
            return locker.unlock(), fail();
        m_state.reset();
        verifier = std::exchange(m_codeVerifier, std::nullopt);
    }
    // By now the state and verifier are used up, so a matching redirect without a code or token
    // ends this sign-in and the user has to start again.
    if (!fragment->code || !fragment->accessToken)
        return fail();
    exchangeCode(*fragment->code, *fragment->accessToken, redirectUri, verifier,
                 reportingTo(std::move(completionHandler)));
    return true;
}

// For callers that already hold the code and token; no state is compared here. The verifier is
// taken out, so a second call without a new sign-in ends in authenticationFailed.
void PanoptoAPI::authenticate(const QString &authCode, const QString &accessToken, const QString &redirectUri,
                              AuthCompletion completionHandler)
{
    std::optional<QString> verifier;
    {
        QMutexLocker locker(&m_mutex);
        verifier = std::exchange(m_codeVerifier, std::nullopt);
    }
    exchangeCode(authCode, accessToken, redirectUri, verifier, reportingTo(std::move(completionHandler)));
}

// Compares host and effective port. With a configured host that names no port, an HTTPS site
// without a port matches, 443 on both sides, while a plain HTTP site without one counts as 80 and
// does not. The test for an empty host keeps two URLs without a host from matching.
bool PanoptoAPI::isSignInHost(const QUrl &site)
{
    const QUrl signIn(QStringLiteral("https://") + PanoptoConstants::signInHost(), QUrl::StrictMode);
    return signIn.isValid() && !signIn.host().isEmpty()
           && site.host().compare(signIn.host(), Qt::CaseInsensitive) == 0
           && site.port(site.scheme() == QLatin1String("http") ? 80 : 443) == signIn.port(443);
}

// Checks everything it can before sending: the token must decode, its site must be the sign-in
// host, and a verifier must be present. Each of these failures calls the completion directly,
// before this method returns.
void PanoptoAPI::exchangeCode(const QString &authCode, const QString &accessToken, const QString &redirectUri,
                              const std::optional<QString> &verifier, FailureCompletion completion)
{
    const std::optional<PanoptoJWT> token = PanoptoJWT::decode(accessToken);
    if (!token) {
        completion(PanoptoError::authenticationFailed);
        return;
    }
    // The token endpoint receives the client's credentials: it is the configured sign-in host's,
    // whatever site the redirect's token names.
    const std::optional<QUrl> baseUrl = getBaseUrlFromToken(*token);
    if (!baseUrl || !isSignInHost(*baseUrl)) {
        completion(PanoptoError::authenticationFailed);
        return;
    }
    if (!verifier || verifier->isEmpty()) {
        completion(PanoptoError::authenticationFailed);
        return;
    }
    auto request = std::make_shared<TokenRequest>(authCode, *verifier, *baseUrl, redirectUri);
    // A pending request does not keep this object alive; if it is gone when the answer arrives,
    // the tokens are dropped and the completion gets authenticationFailed.
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    m_httpClient->requestDecodableResponse<TokenResponse>(request, [weak, completion](HTTPResult<TokenResponse> result) {
        if (!result) {
            completion(PanoptoFailure(result.error()));
            return;
        }
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!self) {
            completion(PanoptoError::authenticationFailed);
            return;
        }
        self->handleTokenResponse(result.value(), completion);
    });
}

// Replaces the whole account, refresh token included, with what the answer and its token's claims
// give. If the token does not decode or one of the claims is missing, the previous account stays
// as it was.
void PanoptoAPI::handleTokenResponse(const TokenResponse &tokenResponse, FailureCompletion completionHandler)
{
    const std::optional<PanoptoJWT> token = PanoptoJWT::decode(tokenResponse.accessToken);
    if (!token) {
        completionHandler(PanoptoError::authenticationFailed);
        return;
    }
    const std::optional<QString> subject = token->subject();
    const std::optional<QString> name = token->stringClaim(QStringLiteral("name"));
    const std::optional<QUrl> baseUrl = getBaseUrlFromToken(*token);
    if (!subject || !name || !baseUrl) {
        completionHandler(PanoptoError::authenticationFailed);
        return;
    }
    PanoptoAccount account;
    account.accessToken = tokenResponse.accessToken;
    account.tokenType = tokenResponse.tokenType;
    account.refreshToken = tokenResponse.refreshToken;
    account.userId = *subject;
    account.userName = *name;
    account.baseUrl = *baseUrl;
    // The order matters: saveAccount reads the account back from memory, and the listener and
    // completion should find the new one already in place.
    setAccount(account);
    saveAccount();
    notifyAuthenticationListeners();
    completionHandler(std::nullopt);
}

// The site is the token's "aud" claim without its path, so request paths can be added to it later.
// Scheme, host and port are kept. A relative or malformed value gives nullopt.
std::optional<QUrl> PanoptoAPI::getBaseUrlFromToken(const PanoptoJWT &token)
{
    const std::optional<QString> audience = token.stringClaim(QStringLiteral("aud"));
    if (!audience)
        return std::nullopt;
    QUrl url(*audience, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    url.setPath(QString());
    // Credentials go only to HTTPS sites, or to this machine over plain HTTP.
    if (!QRXServiceSettings::endpointURL(url))
        return std::nullopt;
    return url;
}

// Decides what follows a failed request. For 401 and 403 it tries to renew the tokens, and an
// empty failure then means that a new account is in place; the failed request is not repeated
// here. Every other error is passed back unchanged.
void PanoptoAPI::handleErrorResponse(const PanoptoFailure &error, FailureCompletion completionHandler)
{
    const std::optional<PanoptoAccount> current = account();
    if (!current) {
        completionHandler(PanoptoError::notSignedIn);
        return;
    }
    const qint64 status = error.httpStatusCode();
    if (status != 401 && status != 403) {
        completionHandler(error);
        return;
    }
    // Uses the copy taken above, so the refresh token and site belong together even if the account
    // changes meanwhile.
    auto request = std::make_shared<RefreshTokenRequest>(current->refreshToken, current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    m_httpClient->requestDecodableResponse<TokenResponse>(
        request, [weak, completionHandler](HTTPResult<TokenResponse> result) {
            std::shared_ptr<PanoptoAPI> self = weak.lock();
            if (!self) {
                completionHandler(PanoptoError::authenticationFailed);
                return;
            }
            if (result) {
                self->handleTokenResponse(result.value(), completionHandler);
                return;
            }
            const PanoptoFailure failure(result.error());
            const qint64 refused = failure.httpStatusCode();
            // With these answers the server has rejected the refresh token itself, so the account
            // is of no more use and is removed. Other failures, such as a 503, keep it so that a
            // later attempt can still succeed.
            if (refused == 400 || refused == 401 || refused == 403) {
                self->signOut();
                completionHandler(PanoptoError::authenticationFailed);
                return;
            }
            completionHandler(failure);
        });
}

// The account is deleted before the listener is told, so a listener that asks for it finds none.
void PanoptoAPI::signOut()
{
    deleteAccount();
    notifyAuthenticationListeners();
}

// Works on a copy, so the mutex is not held during keychain access. Without an account it does
// nothing; removing the stored entry is left to deleteAccount.
void PanoptoAPI::saveAccount()
{
    const std::optional<PanoptoAccount> current = account();
    if (!current)
        return;
    QRXKeyChain::save(PanoptoConstants::keychainName(), PanoptoConstants::keychainName(), current->toJSON());
}

// A missing entry is normal and passes silently. An unusable one is reported and leaves the object
// signed out, but stays in the keychain until it is overwritten or deleted.
void PanoptoAPI::loadAccount()
{
    const std::optional<QByteArray> data = QRXKeyChainInternal::loadFromAnyService(PanoptoConstants::keychainName());
    if (!data)
        return;
    const std::optional<PanoptoAccount> stored = PanoptoAccount::fromJSON(*data);
    if (!stored)
        qWarning("The stored Panopto account was not loaded: it is malformed or its site is not HTTPS.");
    setAccount(stored);
}

// Clears both memory and keychain; with only the first, the account would return the next time the
// object is created. Telling the listener is left to signOut.
void PanoptoAPI::deleteAccount()
{
    setAccount(std::nullopt);
    QRXKeyChain::remove(PanoptoConstants::keychainName(), PanoptoConstants::keychainName());
}

// The getter hands back a copy and releases the mutex before the call, so the listener may read
// the account or even replace itself.
void PanoptoAPI::notifyAuthenticationListeners()
{
    if (const std::function<void()> completion = authenticationCompletion())
        completion();
}

} // namespace qrx
