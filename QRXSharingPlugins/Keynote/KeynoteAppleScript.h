#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

namespace qrx {

using KeynoteAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image or video on a slide of the front Keynote document (a new document when none is
// open): on the current slide, or on a new slide inserted after it.
class KeynoteAppleScript : public QRXAppleScriptSender
{
public:
    explicit KeynoteAppleScript(std::shared_ptr<KeynoteAppleScriptProgressDelegate> delegate);

    // Slide option 1 takes a new slide; 0, and any option the settings view does not make, the
    // current slide.
    void sendToKeynoteWithFileURL(const QUrl &fileURL, qint32 slideOption);
    // The installation test once more, then the script.
    void executeAppleScriptOnMainThread(const QString &source);

    static QString applescriptForCurrentSlide(const QUrl &fileURL);
    static QString applescriptForKeynoteNewSlide(const QUrl &fileURL);
};

} // namespace qrx
