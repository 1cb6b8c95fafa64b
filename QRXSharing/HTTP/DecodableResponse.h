#pragma once

#include <QJsonValue>

#include <concepts>
#include <optional>

namespace qrx {

// A response type: decoded from JSON, either the answer's body or an object of the answer's header
// fields (one string member per field, named as HTTPResponse::allHeaderFields() names it, such as
// "Etag" or "Set-Cookie"). Keys are matched exactly; a missing key that the type needs makes
// fromJSON() answer none.
template <class T>
concept DecodableResponse = requires(const QJsonValue &json) {
    { T::fromJSON(json) } -> std::same_as<std::optional<T>>;
};

} // namespace qrx
