#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

#include <QRectF>

namespace qrx {

class QRXAppleScriptTemplate;

using MSPowerPointAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image on a 960 by 540 point slide, scaled down to fit and centred: on the slide selected
// in the active window, or on a new slide at the end of the active presentation (a new
// presentation when none is open).
class MSPowerPointAppleScript : public QRXAppleScriptSender
{
public:
    explicit MSPowerPointAppleScript(std::shared_ptr<MSPowerPointAppleScriptProgressDelegate> delegate);

    // Runs the finished script text; the URL is not used further.
    void sendToPowerPointWithFileURL(const QUrl &fileURL, const QString &selectedScriptText);

    static QString getAddSlideScriptTextWithURL(const QUrl &fileURL);
    static QString getCurrentSlideScriptTextWithURL(const QUrl &fileURL);
    // The template filled with the path and the fitted picture's height, width, left and top.
    static QString finalStringWithFormat(const QRXAppleScriptTemplate &format, const QUrl &fileURL);
    // The picture of an image of this size in points on the slide: scaled down (never up) to fit
    // and centred.
    static QRectF fittedPicture(const QSizeF &imageSize);

    static constexpr double SlideWidth = 960;
    static constexpr double SlideHeight = 540;
};

} // namespace qrx
