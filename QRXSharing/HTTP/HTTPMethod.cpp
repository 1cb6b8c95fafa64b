/*
 * Translates between request methods and their strings through one shared table, so that both
 * directions agree.
 */
#include "HTTPMethod.h"

#include <array>

namespace qrx {

namespace {
constexpr std::array<std::pair<HTTPMethod, const char *>, 5> kMethods{{
    {HTTPMethod::GET, "GET"},
    {HTTPMethod::POST, "POST"},
    {HTTPMethod::PATCH, "PATCH"},
    {HTTPMethod::HEAD, "HEAD"},
    {HTTPMethod::PUT, "PUT"},
}};
}

QString httpMethodString(HTTPMethod method)
{
    for (const auto &[value, string] : kMethods) {
        if (value == method)
            return QString::fromLatin1(string);
    }
    // Reached only by a value that the table lacks, so a new method needs an entry there or its
    // string is null.
    return {};
}

std::optional<HTTPMethod> httpMethodFromString(const QString &string)
{
    for (const auto &[value, name] : kMethods) {
        if (string == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

} // namespace qrx
