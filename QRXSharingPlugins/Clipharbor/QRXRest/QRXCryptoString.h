#pragma once

#include <QString>

#include <optional>

namespace qrx {

// Hexadecimal digests of the UTF-8 bytes of a string (lower case, two digits per byte).
std::optional<QString> SHA1HashedString(const QString &text);
std::optional<QString> SHA512HashedString(const QString &text);
std::optional<QString> md5HashedString(const QString &text);

} // namespace qrx
