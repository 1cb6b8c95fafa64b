/*
 * Hashes the UTF-8 bytes of a text with QCryptographicHash; the three public functions differ in
 * algorithm alone, and even empty text gives a digest, of 40, 128 or 32 characters for SHA-1,
 * SHA-512 and MD5.
 */
#include "QRXCryptoString.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace qrx {

namespace {

std::optional<QString> hashStringWithFunction(QCryptographicHash::Algorithm algorithm, const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
}

} // namespace

std::optional<QString> SHA1HashedString(const QString &text)
{
    return hashStringWithFunction(QCryptographicHash::Sha1, text);
}

std::optional<QString> SHA512HashedString(const QString &text)
{
    return hashStringWithFunction(QCryptographicHash::Sha512, text);
}

std::optional<QString> md5HashedString(const QString &text)
{
    return hashStringWithFunction(QCryptographicHash::Md5, text);
}

} // namespace qrx
