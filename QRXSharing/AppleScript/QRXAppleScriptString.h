#pragma once

#include <QString>

namespace qrx {

// Text placed inside AppleScript source as a string literal. Everything that comes from outside
// the script (file paths, application names) goes through here, so no such text can end the
// literal and change what the script does.
class QRXAppleScriptString
{
public:
    // The text as it stands between the literal's double quotes: every backslash and double quote
    // preceded by a backslash.
    static QString escaped(const QString &text);
    // The whole literal, quotes included.
    static QString literal(const QString &text);
};

} // namespace qrx
