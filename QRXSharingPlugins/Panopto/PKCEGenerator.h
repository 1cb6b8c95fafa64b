#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qrx {

// The PKCE pair of a sign-in (method S256), and the random state that ties a redirect to the
// sign-in that asked for it.
class PKCEGenerator
{
public:
    // 32 bytes from the system's cryptographically secure random source, base64url without
    // padding (43 characters).
    static std::optional<QString> getVerifier();
    // base64url of the SHA-256 of the verifier's ASCII bytes (43 characters); none for non-ASCII.
    static std::optional<QString> getCodeChallenge(const QString &verifier);
    static QByteArray sha256Hash(const QByteArray &input);
    // Standard Base64 without "=", "+" as "-", "/" as "_".
    static QString base64URLEncode(const QByteArray &bytes);
};

// Form-value encoding of the sign-in: letters, digits, "-" and "_" stay; every other character is
// "%XX" per UTF-8 byte, with upper-case hexadecimal digits.
QString panoptoFormEncode(const QString &value);

} // namespace qrx
