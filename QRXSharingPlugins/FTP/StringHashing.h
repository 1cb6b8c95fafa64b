#pragma once

#include <QString>

namespace qrx::Hashing {

// The MD5 digest of the string's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString md5(const QString &text);

} // namespace qrx::Hashing
