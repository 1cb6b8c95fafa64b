/*
 * Signs a user in through the browser with an authorization code and renews access tokens later.
 * present() makes a session with a random state and code verifier and opens the authorize page;
 * the host then passes the redirect to completeSignIn(), which checks the state, trades the code
 * for tokens and asks the user-info address for the account. Every ending goes through finish(),
 * which takes the callback out of the session, so the first ending is the one the caller hears.
 * refresh() needs no session: it writes the new token into the authorization it is given.
 */
#include "GoogleOAuthClient.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include <cmath>

#include "GoogleRESTClient.h"
#include "GoogleSettings.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/QRXServiceSettings.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrlQuery>

namespace qrx {

QRX_DEFINE_CLASS(GoogleSignInSession)

namespace {

// These share the error domain with the public cancelledErrorCode (-3), so a new code must differ
// from that one too: callers can tell a cancellation from a failure only by the code.
constexpr int kStateMismatchCode = -4;
constexpr int kTokenExchangeCode = -6;
constexpr int kSignInPageCode = -7;

// The argument counts random bytes, not characters. Base64 makes four characters of three bytes,
// so 24 bytes give a 32-character state and 48 bytes a 64-character verifier, inside the 43 to 128
// characters that PKCE allows. Neither length needs padding.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // Each byte takes its own 32-bit draw from the system generator and keeps the low eight bits.
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Hashes the verifier's text, not the bytes it was encoded from, because the server repeats the
// hash on the text sent as code_verifier. The 32-byte digest becomes 43 characters once the
// padding is dropped.
QString codeChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Names and values are encoded one by one, so an "&" or "=" inside a value cannot split a field:
// code "4/a" and x "b c" become "code=4%2Fa&x=b%20c".
QByteArray formBody(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QRXError oauthError(int code, const QString &description)
{
    return QRXError::withDescription(QLatin1String(GoogleOAuthClient::errorDomain), code, description);
}

// Posts the form to the token endpoint; the reply object or the error.
void tokenRequest(const QList<std::pair<QString, QString>> &fields,
                  std::function<void(QRXResult<QJsonObject>)> completion)
{
    // A refused address becomes an empty QUrl, which send() rejects as invalid, so the completion
    // still gets its error by the usual way.
    std::optional<QUrl> url = GoogleRESTClient::url(GoogleSettings::tokenBaseURL(), QStringLiteral(NEVER_TRANSLATE("/token")));
    GoogleRESTClient::Request request;
    request.method = HTTPMethod::POST;
    request.url = url.value_or(QUrl());
    request.headers.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")),
                           QStringLiteral(NEVER_TRANSLATE("application/x-www-form-urlencoded")));
    request.body = RequestBody(formBody(fields));
    // The null authorization leaves the request unsigned and also keeps send() from starting a
    // refresh, which would come back here and never end.
    GoogleRESTClient::send(std::move(request), nullptr, [completion](QRXResult<GoogleRESTReply> reply) {
        if (!reply) {
            completion(reply.error());
            return;
        }
        // A successful status alone is not enough. Checking here lets both callers use the access
        // token without testing it again.
        if (reply.value().object.value(QLatin1String(NEVER_TRANSLATE("access_token"))).toString().isEmpty()) {
            completion(oauthError(kTokenExchangeCode, QStringLiteral("The sign-in service gave no access token.")));
            return;
        }
        completion(reply.value().object);
    });
}

// Turns the lifetime in seconds into a UTC time, counted from the moment the reply is read. A
// missing or textual expires_in becomes NaN instead of 0, and a fraction is cut off before
// conversion, so 3599.9 counts as 3599.
QDateTime expiryOf(const QJsonObject &tokens)
{
    // A lifetime outside the 64-bit range is no lifetime: the token then counts as expired.
    const std::optional<qint64> expiresIn =
        JSONReplyReader::integer(std::trunc(tokens.value(QLatin1String(NEVER_TRANSLATE("expires_in"))).toDouble(qQNaN())));
    if (!expiresIn)
        return {};
    return QDateTime::currentDateTimeUtc().addSecs(*expiresIn);
}

} // namespace

// The empty check matters because finish() and completeSignIn() clear the state: without it, a
// redirect with no state at all would equal the cleared one and match an ended session.
bool GoogleSignInSession::matches(const QUrl &redirect) const
{
    const QUrlQuery query(redirect);
    return !m_state.isEmpty() && query.queryItemValue(QStringLiteral(NEVER_TRANSLATE("state")), QUrl::FullyDecoded) == m_state;
}

const QStringList &GoogleOAuthClient::openIDScopes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. completeSignIn() fails when the account comes without an e-mail address, which
    // is what the "email" scope asks for.
    static const QStringList scopes{QStringLiteral(NEVER_TRANSLATE("openid")), QStringLiteral(NEVER_TRANSLATE("profile")),
                                    QStringLiteral(NEVER_TRANSLATE("email"))};
    return scopes;
}

QRXError GoogleOAuthClient::cancelledError()
{
    return oauthError(cancelledErrorCode, QStringLiteral("The sign-in was cancelled."));
}

// Expects a session whose state and verifier are already filled in. Only the hash of the verifier
// goes into the address; the verifier itself stays in the session until the code exchange.
QUrl GoogleOAuthClient::authorizationURL(const GoogleSignInSession &session)
{
    QUrl url(GoogleSettings::authorizationBaseURL() + QStringLiteral(NEVER_TRANSLATE("/o/oauth2/v2/auth")));
    QUrlQuery query;
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral(NEVER_TRANSLATE("client_id")), GoogleSettings::clientID()},
        {QStringLiteral(NEVER_TRANSLATE("redirect_uri")), GoogleSettings::redirectURL()},
        {QStringLiteral(NEVER_TRANSLATE("response_type")), QStringLiteral(NEVER_TRANSLATE("code"))},
        {QStringLiteral(NEVER_TRANSLATE("scope")), session.scopes().join(QLatin1Char(' '))},
        {QStringLiteral(NEVER_TRANSLATE("state")), session.state()},
        {QStringLiteral(NEVER_TRANSLATE("code_challenge")), codeChallenge(session.m_codeVerifier)},
        {QStringLiteral(NEVER_TRANSLATE("code_challenge_method")), QStringLiteral(NEVER_TRANSLATE("S256"))},
    };
    // Values are encoded before they are added because QUrlQuery leaves a literal "+" alone, and
    // servers commonly read that as a space. Scopes "openid email" become "openid%20email". The
    // names are plain ASCII words and need no encoding.
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

GoogleSignInSessionPtr GoogleOAuthClient::present(const QStringList &scopes, GoogleSignInSession::Callback callback)
{
    auto session = std::make_shared<GoogleSignInSession>();
    session->m_state = randomToken(24);
    session->m_codeVerifier = randomToken(48);
    session->m_scopes = scopes;
    session->m_callback = std::move(callback);
    const QUrl page = authorizationURL(*session);
    // The failure is queued, not reported at once, because the caller stores the returned session
    // only after this call. A callback run from here would come first and leave GoogleSignInFlow
    // holding a session that had already ended.
    if (!QRXServiceSettings::endpointURL(page)) {
        // The sign-in page keeps the address rule of every service address.
        QRXMainQueue::async([session] {
            finish(session, nullptr,
                   oauthError(kSignInPageCode, QStringLiteral("The sign-in page's address must use HTTPS.")));
        });
        return session;
    }
    if (std::shared_ptr<QRXWorkspace> workspace = QRXWorkspace::shared())
        workspace->openURL(page);
    return session;
}

void GoogleOAuthClient::finish(const GoogleSignInSessionPtr &session, GoogleAuthorizationPtr authorization,
                               std::optional<QRXError> error)
{
    // The callback is taken out before it runs, so a second finish() finds none, even one made
    // from inside the callback. Clearing the state also stops the session from matching further
    // redirects.
    GoogleSignInSession::Callback callback = std::exchange(session->m_callback, nullptr);
    session->m_state.clear();
    if (callback)
        callback(std::move(authorization), std::move(error));
}

void GoogleOAuthClient::cancelSignIn(const GoogleSignInSessionPtr &session)
{
    // This does not stop a token or user-info request already under way. When its reply arrives,
    // finish() finds no callback and the result is dropped.
    if (session)
        finish(session, nullptr, cancelledError());
}

void GoogleOAuthClient::completeSignIn(const GoogleSignInSessionPtr &session, const QUrl &redirect)
{
    // A session without a callback has already finished or been cancelled, so there is nobody left
    // to tell.
    if (!session || !session->m_callback)
        return;
    // A foreign state ends the sign-in, since finish() takes the callback; a matching redirect
    // that comes later is ignored by the check above.
    if (!session->matches(redirect)) {
        finish(session, nullptr, oauthError(kStateMismatchCode, QStringLiteral("The sign-in reply does not belong to this sign-in.")));
        return;
    }
    const QUrlQuery query(redirect);
    // Decoded in full because formBody() encodes it again: "4%2Fa" in the redirect must be sent as
    // "4%2Fa", not as "4%252Fa".
    const QString code = query.queryItemValue(QStringLiteral(NEVER_TRANSLATE("code")), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        // The server reports a refusal ("access_denied") or nothing: the user did not sign in.
        finish(session, nullptr, cancelledError());
        return;
    }
    const QString verifier = session->m_codeVerifier;
    // With the state gone, matches() answers false while the exchange runs, and so does
    // GoogleSignInFlow::awaitsRedirect().
    session->m_state.clear();   // one redirect answers a sign-in
    // OAuth requires redirect_uri to equal the one in the authorize request. Both are read from
    // GoogleSettings, so the setting must not change while a sign-in is in progress.
    tokenRequest({{QStringLiteral(NEVER_TRANSLATE("code")), code},
                  {QStringLiteral(NEVER_TRANSLATE("client_id")), GoogleSettings::clientID()},
                  {QStringLiteral(NEVER_TRANSLATE("client_secret")), GoogleSettings::clientSecret()},
                  {QStringLiteral(NEVER_TRANSLATE("redirect_uri")), GoogleSettings::redirectURL()},
                  {QStringLiteral(NEVER_TRANSLATE("grant_type")), QStringLiteral(NEVER_TRANSLATE("authorization_code"))},
                  {QStringLiteral(NEVER_TRANSLATE("code_verifier")), verifier}},
                 [session](QRXResult<QJsonObject> tokens) {
                     if (!tokens) {
                         finish(session, nullptr, tokens.error());
                         return;
                     }
                     // A first authorization without e-mail address or user id, made to sign the
                     // user-info request below. A reply without a refresh token leaves that field
                     // empty.
                     auto authorization = std::make_shared<GoogleAuthorization>(
                         tokens.value().value(QLatin1String(NEVER_TRANSLATE("access_token"))).toString(),
                         tokens.value().value(QLatin1String(NEVER_TRANSLATE("refresh_token"))).toString(),
                         expiryOf(tokens.value()), QString(), QString());
                     std::optional<QUrl> userInfo = GoogleRESTClient::url(GoogleSettings::userInfoBaseURL(),
                                                                          QStringLiteral(NEVER_TRANSLATE("/v1/userinfo")));
                     GoogleRESTClient::Request request;
                     request.url = userInfo.value_or(QUrl());
                     // The lambda holds the authorization as well as the session, because the
                     // final object is built from it once the account is known.
                     GoogleRESTClient::send(std::move(request), authorization, [session, authorization](QRXResult<GoogleRESTReply> reply) {
                         if (!reply) {
                             finish(session, nullptr, reply.error());
                             return;
                         }
                         const QString email = reply.value().object.value(QLatin1String(NEVER_TRANSLATE("email"))).toString();
                         const QString userID = reply.value().object.value(QLatin1String(NEVER_TRANSLATE("sub"))).toString();
                         // The e-mail address is required; an absent "sub" only leaves the user id
                         // empty.
                         if (email.isEmpty()) {
                             finish(session, nullptr, oauthError(kTokenExchangeCode, QStringLiteral("The sign-in service did not name the account.")));
                             return;
                         }
                         // Tokens are copied from the authorization, not from the exchange reply,
                         // because send() may have refreshed it first and stored a newer access
                         // token there.
                         auto signedIn = std::make_shared<GoogleAuthorization>(authorization->accessToken(),
                                                                               authorization->refreshToken(),
                                                                               authorization->expiresAt(), email, userID);
                         finish(session, signedIn, std::nullopt);
                     });
                 });
}

void GoogleOAuthClient::refresh(const GoogleAuthorizationPtr &authorization,
                                std::function<void(std::optional<QRXError>)> completion)
{
    // Without a refresh token the completion runs before this function returns; otherwise it runs
    // when the reply arrives. Callers must cope with both.
    if (!authorization || !authorization->hasRefreshToken()) {
        completion(oauthError(kTokenExchangeCode, QStringLiteral("The account has no refresh token.")));
        return;
    }
    tokenRequest({{QStringLiteral(NEVER_TRANSLATE("refresh_token")), authorization->refreshToken()},
                  {QStringLiteral(NEVER_TRANSLATE("client_id")), GoogleSettings::clientID()},
                  {QStringLiteral(NEVER_TRANSLATE("client_secret")), GoogleSettings::clientSecret()},
                  {QStringLiteral(NEVER_TRANSLATE("grant_type")), QStringLiteral(NEVER_TRANSLATE("refresh_token"))}},
                 [authorization, completion](QRXResult<QJsonObject> tokens) {
                     if (!tokens) {
                         completion(tokens.error());
                         return;
                     }
                     // Updates the shared object in place, so everyone holding this authorization
                     // sees the new token. Only the access token and its expiry change; the
                     // refresh token stays as it was.
                     authorization->setAccessToken(tokens.value().value(QLatin1String(NEVER_TRANSLATE("access_token"))).toString(),
                                                   expiryOf(tokens.value()));
                     completion(std::nullopt);
                 });
}

std::optional<QUrl> GoogleOAuthClient::redirectFromUserInfo(const std::optional<QVariantMap> &userInfo)
{
    if (!userInfo)
        return std::nullopt;
    // The host may give the address as a URL or as text. A missing entry or another type leaves
    // the URL empty, which fails the validity check below.
    const QVariant response = userInfo->value(QStringLiteral("response"));
    QUrl url;
    if (response.typeId() == QMetaType::QUrl)
        url = response.toUrl();
    else if (response.typeId() == QMetaType::QString)
        url = QUrl(response.toString());
    // State and code travel in the query, so an address without one cannot answer a sign-in.
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    return url;
}

} // namespace qrx
