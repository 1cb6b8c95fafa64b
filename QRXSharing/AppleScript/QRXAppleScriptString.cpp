/*
 * Escapes text for AppleScript string literals in a single pass, so an added backslash is never
 * escaped again: a"b becomes a\"b.
 */
#include "QRXAppleScriptString.h"

namespace qrx {

QString QRXAppleScriptString::escaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            result += QLatin1Char('\\');
        result += c;
    }
    return result;
}

QString QRXAppleScriptString::literal(const QString &text)
{
    return QLatin1Char('"') + escaped(text) + QLatin1Char('"');
}

} // namespace qrx
