/*
 * Declares the handler for an Excel share, which accepts a single capture and leaves script
 * progress to its base class.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share of one capture into Excel.
class MSExcelShareHandler : public QRXAppleScriptShareHandler
{
    QRX_OBJECT(MSExcelShareHandler)

public:
    // A share sends just one script, so a success for every script is still one per share.
    MSExcelShareHandler() : QRXAppleScriptShareHandler(SuccessReports::EveryScript) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;

protected:
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;
};

} // namespace qrx
