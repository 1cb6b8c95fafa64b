/*
 * Builds and sends the script that places one file on the active sheet of a Numbers document. The
 * file's path fills the single placeholder of a fixed template, and the base class sends the
 * finished text. The script turns the path into an alias before it addresses the application, so a
 * missing file stops it before a document is touched.
 */
#include "NumbersAppleScript.h"

#include "NumbersStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// The path of the file.
const QRXAppleScriptTemplate kInsertImage(
    {
        R"(set fileLocation to POSIX file "%@")",
        "set imageFile to fileLocation as alias",
        R"(tell application "Numbers")",
        "if the front document exists then",
        "  set aDoc to the front document",
        "else",
        "  set aDoc to make new document",
        "end if",
        "activate",
        "tell aDoc",
        "  tell active sheet",
        "    make new image with properties {file:imageFile}",
        "  end tell",
        "end tell",
        "end tell",
    },
    " \n");

} // namespace

// The base class gets the application's name, which the template also spells out; the two must
// agree.
NumbersAppleScript::NumbersAppleScript(std::shared_ptr<NumbersAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(numbers::kApplicationName)), std::move(delegate))
{
}

// Passes a function that builds the script, not the finished text.
void NumbersAppleScript::sendToNumbersWithFileURL(const QUrl &fileURL)
{
    sendScript([&] { return applescriptForNumbersImageFile(fileURL); });
}

QString NumbersAppleScript::applescriptForNumbersImageFile(const QUrl &fileURL)
{
    return kInsertImage.fill({Argument::stringText(posixPath(fileURL))});
}

} // namespace qrx
