#pragma once

#include "../QRXSharingExport.h"

#include <QMetaType>
#include <QString>

#include <memory>

namespace qrx {

class QRXClass;

// The root of every framework object that is created by class name, stored in a property-list
// value or decoded from an archive. Interfaces derive from it virtually, so one object can take
// several of them and still be one QRXObject.
class QRXSHARING_EXPORT QRXObject
{
public:
    virtual ~QRXObject();

    // The object's class: its name as written into files, and its class-level operations.
    virtual const QRXClass &qrxClass() const = 0;

protected:
    QRXObject() = default;
    QRXObject(const QRXObject &) = default;
    QRXObject &operator=(const QRXObject &) = default;
};

using QRXObjectPtr = std::shared_ptr<QRXObject>;

} // namespace qrx

Q_DECLARE_METATYPE(qrx::QRXObjectPtr)
