#include "QRXCryptoString.h"

#include <QByteArray>

#include <openssl/evp.h>

namespace qrx {

namespace {

std::optional<QString> hashStringWithFunction(const EVP_MD *digest, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char output[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), output, &length, digest, nullptr) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(output), int(length)).toHex());
}

} // namespace

std::optional<QString> SHA1HashedString(const QString &text)
{
    return hashStringWithFunction(EVP_sha1(), text);
}

std::optional<QString> SHA512HashedString(const QString &text)
{
    return hashStringWithFunction(EVP_sha512(), text);
}

std::optional<QString> md5HashedString(const QString &text)
{
    return hashStringWithFunction(EVP_md5(), text);
}

} // namespace qrx
