/*
 * Builds and sends the script that places one file on the current page of a Pages document. The
 * path fills the template's single placeholder, and the base class sends the result. An open front
 * document is reused and a new one is made only when there is none, so scripts sent one after
 * another can add to the same document.
 */
#include "PagesAppleScript.h"

#include "PagesStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// The path of the file.
const QRXAppleScriptTemplate kInsertImage(
    {
        R"(set fileLocation to POSIX file "%@")",
        "set imageFile to fileLocation as alias",
        R"(tell application "Pages")",
        "if the front document exists then",
        "  set aDoc to the front document",
        "else",
        "  set aDoc to make new document",
        "end if",
        "activate",
        "tell aDoc",
        "  tell current page",
        "    make new image with properties {file:imageFile}",
        "  end tell",
        "end tell",
        "end tell",
    },
    " \n");

} // namespace

// This name and the one written in the template must stay the same.
PagesAppleScript::PagesAppleScript(std::shared_ptr<PagesAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(pages::kApplicationName)), std::move(delegate))
{
}

void PagesAppleScript::sendToPagesWithFileURL(const QUrl &fileURL)
{
    sendScript([&] { return applescriptForPagesImageFile(fileURL); });
}

// Static and free of side effects, so the text can be had without sending it.
QString PagesAppleScript::applescriptForPagesImageFile(const QUrl &fileURL)
{
    return kInsertImage.fill({Argument::stringText(posixPath(fileURL))});
}

} // namespace qrx
