#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

namespace qrx {

using MSWordAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image at the end of the active Word document (a new document when none is open) and
// types two line feeds after it.
class MSWordAppleScript : public QRXAppleScriptSender
{
public:
    explicit MSWordAppleScript(std::shared_ptr<MSWordAppleScriptProgressDelegate> delegate);

    void sendToWordWithFileURL(const QUrl &fileURL);
    static QString applescriptForWordImageFile(const QUrl &fileURL);
};

} // namespace qrx
