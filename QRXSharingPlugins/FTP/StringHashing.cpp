#include "StringHashing.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace qrx::Hashing {

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace qrx::Hashing
