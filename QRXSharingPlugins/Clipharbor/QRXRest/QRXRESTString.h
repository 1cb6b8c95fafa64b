#pragma once

#include <QString>

namespace qrx {

// Percent-encoding of a parameter value: every UTF-8 byte except ASCII letters, digits, "-", "."
// and "_" becomes "%" and two upper-case hexadecimal digits.
QString stringByQRXUrlEncoding(const QString &value);

} // namespace qrx
