#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

namespace qrx {

using PagesAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image or video on the current page of the front Pages document (a new document when none
// is open).
class PagesAppleScript : public QRXAppleScriptSender
{
public:
    explicit PagesAppleScript(std::shared_ptr<PagesAppleScriptProgressDelegate> delegate);

    void sendToPagesWithFileURL(const QUrl &fileURL);
    static QString applescriptForPagesImageFile(const QUrl &fileURL);
};

} // namespace qrx
