/*
 * Decides which header names and values are well formed by testing each byte or UTF-16 unit on its
 * own, names against a list of allowed characters and values against a few forbidden ones.
 */
#include "HTTPHeaderField.h"

#include <algorithm>

namespace qrx {

namespace {

bool isTokenCharacter(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isBreaking(char32_t c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

} // namespace

bool HTTPHeaderField::isValidName(QByteArrayView name)
{
    // The empty check is needed because all_of() is true for an empty range. "X-Id" passes, while
    // "X Id" fails at the space.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return isTokenCharacter(uchar(c)); });
}

bool HTTPHeaderField::isValidName(QStringView name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return isTokenCharacter(c.unicode()); });
}

bool HTTPHeaderField::isValidValue(QByteArrayView value)
{
    // An empty value passes, since none_of() is true for an empty range.
    return std::none_of(value.begin(), value.end(), [](char c) { return isBreaking(uchar(c)); });
}

bool HTTPHeaderField::isValidValue(QStringView value)
{
    return std::none_of(value.begin(), value.end(), [](QChar c) { return isBreaking(c.unicode()); });
}

} // namespace qrx
