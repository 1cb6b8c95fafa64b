#include "StringHashing.h"

#include <QByteArray>

#include <openssl/evp.h>

namespace qrx::Hashing {

QString md5(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1) {
        qWarning("MD5 digest could not be computed");
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace qrx::Hashing
