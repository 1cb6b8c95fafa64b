/*
 * Builds and sends the AppleScript that adds one image inline to a Word document. The image's path
 * is the template's only gap, so the image is not measured and no height or width is given. The
 * sending method wraps the static builder, which makes the same text without sending it.
 */
#include "MSWordAppleScript.h"

#include "MSWordStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// The path of the image.
const QRXAppleScriptTemplate kInsertPicture(
    {
        R"(set fileLocation to POSIX file "%@")",
        R"(tell application "Microsoft Word")",
        "activate",
        "reopen",
        "if active document exists then",
        "set aDoc to active document",
        "else",
        "   set aDoc to make new document",
        "end if",
        "tell aDoc",
        "  make new inline picture at end with properties {file name:fileLocation}",
        "end tell",
        "tell selection",
        "set selection start to selection end + 1",
        // A string literal holding one line feed, so it spans two lines of the script.
        "set enterKey to \"\n\"",
        "type text text enterKey",
        "type text text enterKey",
        "end tell",
        "end tell",
    },
    " \n");

} // namespace

MSWordAppleScript::MSWordAppleScript(std::shared_ptr<MSWordAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(msword::kApplicationName)), std::move(delegate))
{
}

void MSWordAppleScript::sendToWordWithFileURL(const QUrl &fileURL)
{
    // The text is built when the base class calls this lambda, which must happen before the method
    // returns because fileURL is held by reference.
    sendScript([&] { return applescriptForWordImageFile(fileURL); });
}

QString MSWordAppleScript::applescriptForWordImageFile(const QUrl &fileURL)
{
    // The single argument fills the %@ in the template's first line.
    return kInsertPicture.fill({Argument::stringText(posixPath(fileURL))});
}

} // namespace qrx
