#pragma once

#include <QString>

#include <optional>

namespace qrx {

// The request methods the HTTP client sends. Each case's method string is sent unchanged.
enum class HTTPMethod { GET, POST, PATCH, HEAD, PUT };

// "GET", "POST", "PATCH", "HEAD" or "PUT".
QString httpMethodString(HTTPMethod method);

// The method whose string is exactly `string` (upper case, compared exactly); none for any other.
std::optional<HTTPMethod> httpMethodFromString(const QString &string);

} // namespace qrx
