/*
 * Supplies the out-of-line destructors and the default for classes that cannot decode: a null
 * instance.
 */
#include "QRXClass.h"

namespace qrx {

QRXObject::~QRXObject() = default;

QRXClass::QRXClass(QString name)
    : m_name(std::move(name))
{
}

QRXClass::~QRXClass() = default;

QRXObjectPtr QRXClass::newInstanceWithCoder(const QRXKeyedUnarchiver &) const
{
    return nullptr;
}

} // namespace qrx
