#pragma once

#include "../QRXSharingExport.h"
#include "QRXObject.h"

#include <QString>

#include <memory>

namespace qrx {

class QRXKeyedUnarchiver;

// A class as a value: its name and its class-level operations. Each class has exactly one of these
// (see QRXMetaClass in the plug-in framework). An operation the class does not offer answers
// nullptr; respondsTo... tells the two apart where a caller must know.
class QRXSHARING_EXPORT QRXClass
{
public:
    explicit QRXClass(QString name);
    virtual ~QRXClass();

    QRXClass(const QRXClass &) = delete;
    QRXClass &operator=(const QRXClass &) = delete;

    const QString &name() const { return m_name; }

    // A new instance made with the class's plain constructor ("alloc/init").
    virtual QRXObjectPtr newInstance() const = 0;

    // Whether instances can be encoded and decoded (the class has a constructor taking a coder).
    virtual bool supportsCoding() const { return false; }
    // A new instance decoded from the coder's current object; nullptr when the class cannot decode.
    virtual QRXObjectPtr newInstanceWithCoder(const QRXKeyedUnarchiver &coder) const;

private:
    QString m_name;
};

} // namespace qrx
