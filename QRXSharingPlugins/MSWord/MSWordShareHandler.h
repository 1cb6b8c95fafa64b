#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share into Word: each capture by its own script, one after the other, and one success
// after the last.
class MSWordShareHandler : public QRXAppleScriptShareHandler, public QRXSharingShareCapturesProtocol
{
    QRX_OBJECT(MSWordShareHandler)

public:
    MSWordShareHandler() : QRXAppleScriptShareHandler(SuccessReports::AfterLastCapture) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                       const QRXProfilePtr &profile) override;

protected:
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;

private:
    void send(const QRXCaptureInfoPtr &capture);
};

} // namespace qrx
