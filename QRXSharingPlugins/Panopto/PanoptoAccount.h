#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The signed-in Panopto account: its tokens, who it is and the site it belongs to (scheme, host
// and port, empty path). Stored as one JSON object in the keychain.
struct PanoptoAccount
{
    QString accessToken;
    QString tokenType;
    QString refreshToken;
    QString userId;
    QString userName;
    QUrl baseUrl;

    // {"accessToken", "tokenType", "refreshToken", "userId", "userName", "baseUrl"}.
    QByteArray toJSON() const;
    // None unless the text is a JSON object with all six keys as strings and a valid baseUrl.
    static std::optional<PanoptoAccount> fromJSON(const QByteArray &json);

    bool operator==(const PanoptoAccount &) const = default;
};

} // namespace qrx
