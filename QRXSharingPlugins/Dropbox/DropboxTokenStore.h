#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace qrx {

// The tokens of one linked account, as its keychain item keeps them: a JSON object with
// "access_token", "refresh_token" (when the sign-in asked for offline access) and "expires_at"
// (seconds since the epoch, when the service said how long the access token lasts).
struct DropboxTokens
{
    QString accessToken;
    QString refreshToken;
    std::optional<QDateTime> expiresAt;

    // None for a record without an access token.
    static std::optional<DropboxTokens> fromRecord(const QByteArray &record);
    QByteArray record() const;
    // Whether the access token is good for less than `seconds` more at `now` (never, without a
    // known expiry).
    bool expiresWithin(qint64 seconds, const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
};

// Keeps the linked accounts' sign-ins usable: hands out access tokens that are good for at least
// another minute, refreshing them with the refresh token when they are not, and after the service
// refused one as expired. One refresh runs at a time per account; callers that ask meanwhile wait
// for it and get its token. A refresh the service refuses (invalid_grant: the sign-in was revoked)
// or that cannot be made (no refresh token) unlinks the account, which is then signed out, and
// answers signedOutError(). Main thread; answers come on the main thread.
class DropboxTokenStore
{
public:
    using TokenCompletion = std::function<void(std::optional<QString> accessToken, std::optional<QRXError> error)>;

    // How long before its expiry an access token is refreshed.
    static constexpr qint64 refreshMarginSeconds = 60;

    static std::optional<DropboxTokens> load(const QString &accountId);
    static void save(const QString &accountId, const DropboxTokens &tokens);

    // The account's access token, refreshed first when it expires within the margin.
    static void freshAccessToken(const QString &accountId, TokenCompletion completion);
    // The service refused `rejected` as expired: the stored token when another call has renewed
    // it meanwhile, else a refreshed one.
    static void renewAccessToken(const QString &accountId, const QString &rejected, TokenCompletion completion);

    // The account's sign-in is gone: the error a call answers (domain "DropboxAuthErrorDomain",
    // code 401, as a rejected sign-in).
    static QRXError signedOutError();

    // Form bodies of the service's token endpoint ({api}/oauth2/token); `finished` gets the
    // reply's status and JSON object, or the transport's failure. The app key and secret are
    // added here.
    using TokenReply = std::function<void(qint64 status, QVariantMap object, std::optional<QRXError> failure)>;
    static void requestTokens(QUrlQuery form, TokenReply finished);

private:
    static void refresh(const QString &accountId);
    static void finishRefresh(const QString &accountId, std::optional<QString> token, std::optional<QRXError> error);
};

} // namespace qrx
