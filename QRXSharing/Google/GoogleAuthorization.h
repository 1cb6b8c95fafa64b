#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace qrx {

// The authorization of one signed-in Google account: its tokens and who it is. It signs requests
// of the REST clients ("Authorization: Bearer ...") and is kept in the keychain as one item per
// account, shared by every profile of that account. The tokens never appear in a log, a dictionary
// form or an error text.
class GoogleAuthorization
{
public:
    GoogleAuthorization() = default;
    GoogleAuthorization(QString accessToken, QString refreshToken, QDateTime expiresAt, QString userEmail,
                        QString userID);

    const QString &accessToken() const { return m_accessToken; }
    void setAccessToken(const QString &token, const QDateTime &expiresAt);
    const QString &refreshToken() const { return m_refreshToken; }
    const QDateTime &expiresAt() const { return m_expiresAt; }
    const QString &userEmail() const { return m_userEmail; }
    const QString &userID() const { return m_userID; }

    // Requests can be signed: there is an access token, or a refresh token to get one.
    bool canAuthorize() const;
    // The token state counts as signed in: it holds a refresh token, or an access token that has
    // not expired.
    bool isAuthorized() const;
    bool hasRefreshToken() const { return !m_refreshToken.isEmpty(); }
    // The access token is missing or expires within a minute.
    bool needsRefresh() const;

    // The keychain form (JSON text) and back; none for a text that is not such a form.
    QByteArray serialize() const;
    static std::optional<GoogleAuthorization> deserialize(const QByteArray &data);

    // The keychain item named `itemName` ("Framix.googledrive:" or "Framix.youtube:" plus the
    // account's e-mail address): store, load and remove. Stores replace an item of that name.
    void storeInKeychain(const QString &itemName) const;
    static std::shared_ptr<GoogleAuthorization> loadFromKeychain(const QString &itemName);
    static void removeFromKeychain(const QString &itemName);

private:
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_expiresAt;
    QString m_userEmail;
    QString m_userID;
};

using GoogleAuthorizationPtr = std::shared_ptr<GoogleAuthorization>;

} // namespace qrx
