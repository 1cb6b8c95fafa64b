/*
 * Maps a bare name to a PNG under the framework's resource prefix.
 */
#include "QRXLocalization.h"

#include "QRXImageReader.h"

namespace qrx {

QImage imageResource(const QString &name)
{
    return QRXImageReader::read(QStringLiteral(":/QRXSharing/images/") + name + QStringLiteral(".png"), "png");
}

} // namespace qrx
