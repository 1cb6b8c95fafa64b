#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qrx {

// The claims of a compact JWT, read without verifying its signature. The token is untrusted
// input: a text that is not three base64url segments whose middle one is a JSON object (of
// bounded size) is no token.
class PanoptoJWT
{
public:
    static std::optional<PanoptoJWT> decode(const QString &token);

    // The "sub" claim when it is a string.
    std::optional<QString> subject() const { return stringClaim(QStringLiteral("sub")); }
    // The named claim when it is a JSON string; none otherwise.
    std::optional<QString> stringClaim(const QString &name) const;

    const QJsonObject &claims() const { return m_claims; }

    static constexpr qsizetype maximumTokenLength = 64 * 1024;

private:
    explicit PanoptoJWT(QJsonObject claims) : m_claims(std::move(claims)) {}
    QJsonObject m_claims;
};

} // namespace qrx
