#pragma once

#include <QString>

namespace qrx::Hashing {

// The MD5 digest of the string's bytes as 32 lower-case hexadecimal digits: its UTF-8, or for a file
// name that is not UTF-8 the bytes that make the name (QRXFileName).
QString md5(const QString &text);

} // namespace qrx::Hashing
