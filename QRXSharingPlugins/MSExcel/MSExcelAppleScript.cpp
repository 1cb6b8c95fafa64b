/*
 * Builds the AppleScript that has Excel place one image file on a sheet, and passes it to the base
 * sender. The script is a fixed template filled with the file's path and its size in points; the
 * static builder makes the text without sending it.
 */
#include "MSExcelAppleScript.h"

#include "MSExcelStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// The path, then the picture's height and width in points.
const QRXAppleScriptTemplate kInsertPicture(
    {
        R"(set fileLocation to POSIX file "%@")",
        R"(tell application "Microsoft Excel")",
        "activate",
        "if active sheet exists then",
        "else",
        "make new workbook",
        "end if",
        "make new picture at end of active sheet with properties {file name:fileLocation, height:%f, width:%f, lock aspect ratio:true}",
        "end tell",
    },
    " \n");

} // namespace

MSExcelAppleScript::MSExcelAppleScript(std::shared_ptr<MSExcelAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(msexcel::kApplicationName)), std::move(delegate))
{
}

void MSExcelAppleScript::sendToExcelWithFileURL(const QUrl &fileURL)
{
    // The lambda holds fileURL by reference, so it may be called only while this method is
    // running.
    sendScript([&] { return applescriptForExcelImageURL(fileURL); });
}

QString MSExcelAppleScript::applescriptForExcelImageURL(const QUrl &fileURL)
{
    const QSizeF size = imageSizeInPoints(fileURL);
    // Arguments follow the template's gaps, height before width: a 200 by 100 point image passes
    // 100, then 200.
    return kInsertPicture.fill(
        {Argument::stringText(posixPath(fileURL)), Argument::number(size.height()), Argument::number(size.width())});
}

} // namespace qrx
