/*
 * Builds the two AppleScripts that place an image on a PowerPoint slide, and sends whichever one
 * the caller chose. Both templates take the same five values in the same order, so one fill method
 * serves both. That method measures the image, fits it to the slide and fills the gaps.
 */
#include "MSPowerPointAppleScript.h"

#include "MSPowerPointStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

#include <algorithm>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// Both: the path, then the picture's height, width, left and top in points.
const QRXAppleScriptTemplate kAddSlide(
    {
        R"(set fileLocation to POSIX file "%@")",
        R"(tell application "Microsoft PowerPoint")",
        "activate",
        "reopen",
        "if active presentation exists then",
        "set aPres to active presentation",
        "set newSlide to make new slide at the end of aPres",
        "else",
        "set aPres to make new presentation",
        "set newSlide to make new slide at the end of aPres",
        "end if",
        "make new picture at newSlide with properties {file name:fileLocation, height:%f, width:%f, left position:%f, "
        "top:%f, lock aspect ratio:true}",
        "end tell",
    },
    " \n");

// The selected slide is read only after a presentation is sure to exist, and a new presentation
// first gets a slide so that there is one to select. The last two picture literals have no comma
// between them: C++ joins them into one script line, and a comma would split the statement.
const QRXAppleScriptTemplate kCurrentSlide(
    {
        R"(set fileLocation to POSIX file "%@")",
        R"(tell application "Microsoft PowerPoint")",
        "activate",
        "reopen",
        "if active presentation exists then",
        "set aPres to active presentation",
        "else",
        "set aPres to make new presentation",
        "set newSlide to make new slide at the end of aPres",
        "end if",
        "set selectedSlide to slide index of slide range of selection of active window",
        "make new picture at slide selectedSlide of aPres with properties {file name:fileLocation, height:%f, width:%f, "
        "left position:%f, top:%f, lock aspect ratio:true}",
        "end tell",
    },
    " \n");

} // namespace

MSPowerPointAppleScript::MSPowerPointAppleScript(std::shared_ptr<MSPowerPointAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString::fromLatin1(NEVER_TRANSLATE(mspowerpoint::kApplicationName)), std::move(delegate))
{
}

void MSPowerPointAppleScript::sendToPowerPointWithFileURL(const QUrl &, const QString &selectedScriptText)
{
    // The caller has already built the text, so nothing is measured or filled in here.
    sendScript([&] { return selectedScriptText; });
}

QString MSPowerPointAppleScript::getAddSlideScriptTextWithURL(const QUrl &fileURL)
{
    return finalStringWithFormat(kAddSlide, fileURL);
}

QString MSPowerPointAppleScript::getCurrentSlideScriptTextWithURL(const QUrl &fileURL)
{
    return finalStringWithFormat(kCurrentSlide, fileURL);
}

QString MSPowerPointAppleScript::finalStringWithFormat(const QRXAppleScriptTemplate &format, const QUrl &fileURL)
{
    // Fitting comes first because all four numbers, position included, depend on the scaled size.
    const QRectF picture = fittedPicture(imageSizeInPoints(fileURL));
    return format.fill({Argument::stringText(posixPath(fileURL)), Argument::number(picture.height()),
                        Argument::number(picture.width()), Argument::number(picture.left()),
                        Argument::number(picture.top())});
}

QRectF MSPowerPointAppleScript::fittedPicture(const QSizeF &imageSize)
{
    // The larger ratio decides, so both sides fit. An image of 1200 by 1080 gives max(1.25, 2) =
    // 2, so it becomes 600 by 540 at left 180, top 0. One of 480 by 270 gives 0.5 and keeps its
    // size, at left 240, top 135.
    const double scale = std::max(imageSize.width() / SlideWidth, imageSize.height() / SlideHeight);
    const QSizeF size = scale > 1 ? imageSize / scale : imageSize;
    return {(SlideWidth - size.width()) * 0.5, (SlideHeight - size.height()) * 0.5, size.width(), size.height()};
}

} // namespace qrx
