/*
 * Hashes a string's file-name encoding with MD5 and hands the digest back as hexadecimal text.
 */
#include "StringHashing.h"

#include <QRXSharing/Platform/QRXFileName.h>

#include <QByteArray>
#include <QCryptographicHash>

namespace qrx::Hashing {

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(QRXFileName::encode(text), QCryptographicHash::Md5).toHex());
}

} // namespace qrx::Hashing
