#include "QRXLocalization.h"

namespace qrx {

QImage imageResource(const QString &name)
{
    return QImage(QStringLiteral(":/QRXSharing/images/") + name + QStringLiteral(".png"));
}

} // namespace qrx
