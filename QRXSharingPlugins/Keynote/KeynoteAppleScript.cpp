/*
 * Places a file on a Keynote slide by filling its path into one of two fixed AppleScript templates
 * and running the result. sendToKeynoteWithFileURL() picks the template from the slide option and
 * passes the text to executeAppleScriptOnMainThread(), which gives it to the base class. Both stop
 * without running a script when the installation test fails.
 */
#include "KeynoteAppleScript.h"

#include "KeynoteStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// Both: the path of the file.
const QRXAppleScriptTemplate kNewSlide(
    {
        R"(set fileLocation to POSIX file "%@")",
        "set imageFile to fileLocation as alias",
        R"(tell application "Keynote")",
        "if the front document exists then",
        "  set aDoc to the front document",
        "else",
        "  set aDoc to make new document",
        "end if",
        "activate",
        "   set aSlide to make new slide at after (get the current slide of aDoc)",
        "tell aDoc",
        "  tell aSlide",
        "    make new image with properties {file:imageFile}",
        "  end tell",
        "end tell",
        "end tell",
    },
    " \n");

// Differs from kNewSlide in making a slide only when the document has no current one. The path is
// turned into an alias before the tell block, so a file that does not exist ends the script before
// a document is made.
const QRXAppleScriptTemplate kCurrentSlide(
    {
        R"(set fileLocation to POSIX file "%@")",
        "set imageFile to fileLocation as alias",
        R"(tell application "Keynote")",
        "if the front document exists then",
        "  set aDoc to the front document",
        "else",
        "  set aDoc to make new document",
        "end if",
        "activate",
        "if the current slide of aDoc exists then",
        "  set aSlide to the current slide of aDoc",
        "else",
        "  set aSlide to make new slide at after (get the current slide of aDoc)",
        "end if",
        "tell aDoc",
        "  tell aSlide",
        "    make new image with properties {file:imageFile}",
        "  end tell",
        "end tell",
        "end tell",
    },
    " \n");

} // namespace

KeynoteAppleScript::KeynoteAppleScript(std::shared_ptr<KeynoteAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(keynote::kApplicationName)), std::move(delegate))
{
}

void KeynoteAppleScript::sendToKeynoteWithFileURL(const QUrl &fileURL, qint32 slideOption)
{
    // Tested first, so that no script is built in vain.
    if (!checkApplicationInstalled())
        return;
    // Only AddSlide is compared: 1 makes a new slide, while 0 or a stray 7 takes the current one.
    executeAppleScriptOnMainThread(slideOption == QRXSlideOptionProfile::AddSlide ? applescriptForKeynoteNewSlide(fileURL)
                                                                                 : applescriptForCurrentSlide(fileURL));
}

void KeynoteAppleScript::executeAppleScriptOnMainThread(const QString &source)
{
    // Tested again because this method is public and can be called with a source of its own.
    if (checkApplicationInstalled())
        executeAppleScript(source);
}

QString KeynoteAppleScript::applescriptForCurrentSlide(const QUrl &fileURL)
{
    // A plain path rather than the URL, since the template puts it after POSIX file, which expects
    // slash-separated paths.
    return kCurrentSlide.fill({Argument::stringText(posixPath(fileURL))});
}

QString KeynoteAppleScript::applescriptForKeynoteNewSlide(const QUrl &fileURL)
{
    return kNewSlide.fill({Argument::stringText(posixPath(fileURL))});
}

} // namespace qrx
