#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The OAuth token set of one account. Never logged: it holds secrets.
class BoxAuthObject
{
public:
    static constexpr char accessTokenKey[] = "access_token";
    static constexpr char refreshTokenKey[] = "refresh_token";
    static constexpr char expiresInKey[] = "expires_in";
    static constexpr char expiresAfterKey[] = "expiresAfterKey";

    // No tokens, expiring now.
    BoxAuthObject();
    // From a token reply ("expires_in": seconds from now) or the stored form ("expiresAfterKey",
    // which wins). Both tokens must be strings, else the set stays empty; an unreadable stored date
    // means one hour from now.
    explicit BoxAuthObject(const std::optional<QVariantMap> &json);

    // {"access_token", "refresh_token", "expiresAfterKey"}.
    QVariantMap serializeToDictionary() const;
    // Either token is non-empty.
    bool isValid() const;

    // The stored date form "yyyy-MM-dd HH:mm:ss ZZZZZ" in the system's time zone ("+02:00", or "Z"
    // for a zero offset), and its reader (none when the text does not match).
    static QString formatDate(const QDateTime &date);
    static std::optional<QDateTime> parseDate(const QString &text);

    QString accessToken;
    QString refreshToken;
    QDateTime expiresAfter;
};

} // namespace qrx
