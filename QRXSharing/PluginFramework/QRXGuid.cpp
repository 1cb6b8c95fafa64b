/*
 * Makes upper-case identifiers from random UUIDs, without Qt's default braces.
 */
#include "QRXGuid.h"

#include <QUuid>

namespace qrx {

QString QRXGuid::guid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace qrx
