#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

namespace qrx {

using MSExcelAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Puts one image, at its size in points, at the end of the active Excel sheet (a new workbook when
// no sheet is active).
class MSExcelAppleScript : public QRXAppleScriptSender
{
public:
    explicit MSExcelAppleScript(std::shared_ptr<MSExcelAppleScriptProgressDelegate> delegate);

    void sendToExcelWithFileURL(const QUrl &fileURL);
    static QString applescriptForExcelImageURL(const QUrl &fileURL);
};

} // namespace qrx
