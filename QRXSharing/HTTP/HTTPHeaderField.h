#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace qrx {

// What may travel in a header field. A value holding CR, LF or NUL would end the field early and
// let the rest be read as fields of its own (or cut it off), so such values are never sent.
class HTTPHeaderField
{
public:
    // A field name: one or more token characters (letters, digits and !#$%&'*+-.^_`|~).
    static bool isValidName(QByteArrayView name);
    static bool isValidName(QStringView name);
    // A field value: anything but CR, LF and NUL.
    static bool isValidValue(QByteArrayView value);
    static bool isValidValue(QStringView value);
};

} // namespace qrx
