/*
 * Hands out access tokens for linked accounts and renews them through the OAuth token endpoint,
 * keeping each account's tokens as a JSON record in the keychain. A request for a token is either
 * answered from the stored record or queued in waiting(), and the first one queued starts the
 * refresh. The reply updates the record, and finishRefresh() then answers the whole queue with the
 * same token or error. The queue is shared, unlocked state, so everything here has to run on the
 * main thread.
 */
#include "DropboxTokenStore.h"

#include "DropboxClientsManager.h"
#include "DropboxHTTPClient.h"
#include "DropboxSettings.h"

#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTimeZone>

namespace qrx {

namespace {

QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// The callers waiting for each account's running refresh.
QHash<QString, QList<DropboxTokenStore::TokenCompletion>> &waiting()
{
    // An account has an entry exactly while its refresh is running; the other methods test for the
    // entry to learn that.
    static QHash<QString, QList<DropboxTokenStore::TokenCompletion>> callers;
    return callers;
}

void answer(const DropboxTokenStore::TokenCompletion &completion, std::optional<QString> token, std::optional<QRXError> error)
{
    // Queued even when the answer is already known, so a completion does not run inside the call
    // that asked for the token.
    QRXMainQueue::async([completion, token = std::move(token), error = std::move(error)] { completion(token, error); });
}

} // namespace

std::optional<DropboxTokens> DropboxTokens::fromRecord(const QByteArray &record)
{
    const std::optional<QJsonObject> json = JSONReplyReader::object(record);
    if (!json)
        return std::nullopt;
    DropboxTokens tokens;
    tokens.accessToken = json->value(key(NEVER_TRANSLATE("access_token"))).toString();
    tokens.refreshToken = json->value(key(NEVER_TRANSLATE("refresh_token"))).toString();
    // A missing or unreadable expiry leaves expiresAt unset, and the token then counts as good
    // until the service refuses it.
    if (const std::optional<qint64> expires = JSONReplyReader::integer(json->value(key(NEVER_TRANSLATE("expires_at")))))
        tokens.expiresAt = QDateTime::fromSecsSinceEpoch(*expires, QTimeZone::utc());
    if (tokens.accessToken.isEmpty())
        return std::nullopt;
    return tokens;
}

QByteArray DropboxTokens::record() const
{
    QJsonObject json{{key(NEVER_TRANSLATE("access_token")), accessToken}};
    // Unknown values are left out rather than written empty, so fromRecord() reads them back as
    // absent.
    if (!refreshToken.isEmpty())
        json.insert(key(NEVER_TRANSLATE("refresh_token")), refreshToken);
    if (expiresAt)
        json.insert(key(NEVER_TRANSLATE("expires_at")), expiresAt->toSecsSinceEpoch());
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

bool DropboxTokens::expiresWithin(qint64 seconds, const QDateTime &now) const
{
    // With 60 seconds asked for, a token with 59 seconds left gives true and one with exactly 60
    // gives false. One already past its expiry has a negative distance and gives true.
    return expiresAt && now.secsTo(*expiresAt) < seconds;
}

std::optional<DropboxTokens> DropboxTokenStore::load(const QString &accountId)
{
    const std::optional<QByteArray> record = QRXKeyChain::load(QLatin1String(DropboxClientsManager::keychainName), accountId);
    return record ? DropboxTokens::fromRecord(*record) : std::nullopt;
}

void DropboxTokenStore::save(const QString &accountId, const DropboxTokens &tokens)
{
    QRXKeyChain::save(QLatin1String(DropboxClientsManager::keychainName), accountId, tokens.record());
}

QRXError DropboxTokenStore::signedOutError()
{
    return QRXError::withDescription(QLatin1String(DropboxClientsManager::authErrorDomain), 401,
                                     QStringLiteral("The Dropbox sign-in is no longer valid."));
}

void DropboxTokenStore::freshAccessToken(const QString &accountId, TokenCompletion completion)
{
    const std::optional<DropboxTokens> tokens = load(accountId);
    if (!tokens || !DropboxClientsManager::isLinked(accountId)) {
        answer(completion, std::nullopt, signedOutError());
        return;
    }
    // While a refresh is running, even a token that looks good is held back, because the refresh
    // may have been started by the service refusing that very token.
    if (!tokens->expiresWithin(refreshMarginSeconds) && !waiting().contains(accountId)) {
        answer(completion, tokens->accessToken, std::nullopt);
        return;
    }
    waiting()[accountId].append(std::move(completion));
    refresh(accountId);
}

void DropboxTokenStore::renewAccessToken(const QString &accountId, const QString &rejected, TokenCompletion completion)
{
    const std::optional<DropboxTokens> tokens = load(accountId);
    if (!tokens || !DropboxClientsManager::isLinked(accountId)) {
        answer(completion, std::nullopt, signedOutError());
        return;
    }
    // A stored token that differs from the refused one was renewed by another call and can be used
    // without a second request. If it is the same one, it is refreshed even when its recorded
    // expiry is still far off.
    if (tokens->accessToken != rejected && !tokens->expiresWithin(refreshMarginSeconds) && !waiting().contains(accountId)) {
        answer(completion, tokens->accessToken, std::nullopt);
        return;
    }
    waiting()[accountId].append(std::move(completion));
    refresh(accountId);
}

// Expects the caller to have queued its completion already. Once a refresh has started, each way
// out has to end in finishRefresh(); otherwise the queue entry stays and later callers wait for an
// answer that does not come.
void DropboxTokenStore::refresh(const QString &accountId)
{
    // The first caller finds a queue of 1 and goes on to send the request; a second one finds 2
    // and leaves.
    if (waiting().value(accountId).size() > 1)
        return;   // the running refresh answers this caller too
    const std::optional<DropboxTokens> tokens = load(accountId);
    if (!tokens || tokens->refreshToken.isEmpty()) {
        // Nothing to renew the access token with: the sign-in is over.
        DropboxClientsManager::unlinkAccount(accountId);
        finishRefresh(accountId, std::nullopt, signedOutError());
        return;
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("grant_type")), QStringLiteral(NEVER_TRANSLATE("refresh_token")));
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("refresh_token")), tokens->refreshToken);
    requestTokens(form, [accountId](qint64 status, const QVariantMap &object, std::optional<QRXError> failure) {
        if (failure) {
            // Offline or the like: the sign-in stays; this call fails.
            finishRefresh(accountId, std::nullopt, failure);
            return;
        }
        const std::optional<QString> access = JSONReplyReader::string(object.value(QStringLiteral(NEVER_TRANSLATE("access_token"))));
        if (status >= 200 && status < 300 && access && !access->isEmpty()) {
            // Read again because the record may have changed, or the account been unlinked, while
            // the request was out. Saving the earlier copy would bring a signed-out account's
            // tokens back.
            std::optional<DropboxTokens> renewed = load(accountId);
            if (!renewed || !DropboxClientsManager::isLinked(accountId)) {
                finishRefresh(accountId, std::nullopt, signedOutError());   // signed out meanwhile
                return;
            }
            renewed->accessToken = *access;
            const std::optional<qint64> lifetime = JSONReplyReader::integer(object.value(QStringLiteral(NEVER_TRANSLATE("expires_in"))));
            // A lifetime of 14400 seconds received at 10:00 gives an expiry of 14:00, and the
            // token is renewed once 13:59 has passed. Without a lifetime the old expiry is
            // cleared, since keeping it would make the new token look stale.
            renewed->expiresAt = lifetime ? std::optional(QDateTime::currentDateTimeUtc().addSecs(*lifetime)) : std::nullopt;
            // The service may send a new refresh token or none; with none, the stored one stays in
            // use.
            if (const std::optional<QString> next = JSONReplyReader::string(object.value(QStringLiteral(NEVER_TRANSLATE("refresh_token"))));
                next && !next->isEmpty())
                renewed->refreshToken = *next;
            // Saved before the callers are answered, so a call they make next loads the new token.
            save(accountId, *renewed);
            finishRefresh(accountId, *access, std::nullopt);
            return;
        }
        if (JSONReplyReader::string(object.value(QStringLiteral(NEVER_TRANSLATE("error")))) == QLatin1String("invalid_grant")) {
            // The refresh token was revoked or has lapsed: the account is signed out.
            DropboxClientsManager::unlinkAccount(accountId);
            finishRefresh(accountId, std::nullopt, signedOutError());
            return;
        }
        // Other refusals, such as a server error or a reply without a token, keep the account
        // linked so that a later call can try again. The HTTP status becomes the error code.
        finishRefresh(accountId, std::nullopt,
                      QRXError::withDescription(QLatin1String(DropboxClientsManager::authErrorDomain), status,
                                                QStringLiteral("The Dropbox sign-in could not be renewed.")));
    });
}

void DropboxTokenStore::finishRefresh(const QString &accountId, std::optional<QString> token, std::optional<QRXError> error)
{
    // Taking the list out also marks the refresh as ended, so a caller that asks from here on can
    // start a new one.
    const QList<TokenCompletion> callers = waiting().take(accountId);
    for (const TokenCompletion &completion : callers)
        answer(completion, token, error);
}

void DropboxTokenStore::requestTokens(QUrlQuery form, TokenReply finished)
{
    const std::optional<QUrl> url =
        DropboxHTTPClient::endpointURL(DropboxSettings::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/oauth2/token")));
    // Reported as a failure with status 0, which refresh() treats like a lost connection: the
    // account stays linked.
    if (!url) {
        QRXMainQueue::async([finished] {
            finished(0, {}, QRXError::withDescription(QLatin1String(DropboxClientsManager::authErrorDomain), 401,
                                                      QStringLiteral("The sign-in could not be completed.")));
        });
        return;
    }
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("client_id")), DropboxSettings::appKey());
    form.addQueryItem(QStringLiteral(NEVER_TRANSLATE("client_secret")), DropboxSettings::appSecret());
    QByteArray body = form.toString(QUrl::FullyEncoded).toLatin1();
    // QUrlQuery leaves a plus sign as it is, but a form decoder reads it as a space, so "a+b" has
    // to go out as "a%2Bb". Real spaces are already "%20" here and are not affected.
    body.replace('+', "%2B");
    // A form posted to the token endpoint.
    auto request = std::make_shared<HTTPServiceRequest>();
    request->verb = HTTPMethod::POST;
    request->url = *url;
    request->fields = {{QStringLiteral(NEVER_TRANSLATE("Content-Type")),
                        QStringLiteral(NEVER_TRANSLATE("application/x-www-form-urlencoded"))}};
    request->content = RequestBody(body);
    QRXMainQueue::async([request, finished] {
        HTTPServiceRequest::sendReadingJSON(request, [finished](const JSONReplyReader::Reply &reply) {
            // A reply without a JSON object is passed on as an empty map, so callers can look up
            // keys without a check and find nothing.
            finished(reply.status, reply.object.value_or(QVariantMap()), reply.failure);
        });
    });
}

} // namespace qrx
