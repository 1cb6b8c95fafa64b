#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qrx::box {

// JSON text helpers of the keychain record.

// The text parsed as JSON; the result when it is an object, else none (a parse error is logged
// with the parser's description, never with the text, which may hold tokens).
std::optional<QVariantMap> convertToDictionary(const QString &text);
// The dictionary as pretty-printed JSON text; none when it cannot be written.
std::optional<QString> convertToString(const QVariantMap &dictionary);

} // namespace qrx::box
