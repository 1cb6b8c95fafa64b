#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share into Pages: each capture by its own script, one after the other; every capture
// that succeeds reports its own success.
class PagesShareHandler : public QRXAppleScriptShareHandler, public QRXSharingShareCapturesProtocol
{
    QRX_OBJECT(PagesShareHandler)

public:
    PagesShareHandler() : QRXAppleScriptShareHandler(SuccessReports::EveryScript) {}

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
