#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

namespace qrx {

using NumbersAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image or video on the active sheet of the front Numbers document (a new document when none
// is open).
class NumbersAppleScript : public QRXAppleScriptSender
{
public:
    explicit NumbersAppleScript(std::shared_ptr<NumbersAppleScriptProgressDelegate> delegate);

    void sendToNumbersWithFileURL(const QUrl &fileURL);
    static QString applescriptForNumbersImageFile(const QUrl &fileURL);
};

} // namespace qrx
