#include "QRXRESTString.h"

#include <QByteArray>

namespace qrx {

QString stringByQRXUrlEncoding(const QString &value)
{
    // Only the unreserved characters stay; "~" is escaped too.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~")));
}

} // namespace qrx
