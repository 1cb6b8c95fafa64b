#include "PKCEGenerator.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qrx {

std::optional<QString> PKCEGenerator::getVerifier()
{
    QByteArray bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        return std::nullopt;
    return base64URLEncode(bytes);
}

std::optional<QString> PKCEGenerator::getCodeChallenge(const QString &verifier)
{
    for (QChar c : verifier) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray digest = sha256Hash(verifier.toLatin1());
    if (digest.size() != 32)
        return std::nullopt;
    return base64URLEncode(digest);
}

QByteArray PKCEGenerator::sha256Hash(const QByteArray &input)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.constData(), size_t(input.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QString PKCEGenerator::base64URLEncode(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes.toBase64());
    text.remove(QLatin1Char('='));
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    return text.trimmed();
}

QString panoptoFormEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    const QByteArray utf8 = value.toUtf8();
    encoded.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                       || c == '_';
        if (keep) {
            encoded.append(QLatin1Char(char(c)));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xf]));
        }
    }
    return encoded;
}

} // namespace qrx
