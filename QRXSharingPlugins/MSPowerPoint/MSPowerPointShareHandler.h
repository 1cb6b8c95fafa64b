#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share into PowerPoint. One capture goes where the profile says; each capture of a share of
// several goes on a new slide. One success after the last capture.
class MSPowerPointShareHandler : public QRXAppleScriptShareHandler, public QRXSharingShareCapturesProtocol
{
    QRX_OBJECT(MSPowerPointShareHandler)

public:
    MSPowerPointShareHandler() : QRXAppleScriptShareHandler(SuccessReports::AfterLastCapture) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                       const QRXProfilePtr &profile) override;

    // The script for the share's capture by the profile's slide option: a new slide for 1, the
    // current slide otherwise (0, and any option the settings view does not make).
    QString determineScriptText() const;

protected:
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;
};

} // namespace qrx
