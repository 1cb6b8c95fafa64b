#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share into Keynote. One capture goes where the profile says; each capture of a share of
// several goes on a new slide after the current one. Every capture that succeeds reports its own
// success.
class KeynoteShareHandler : public QRXAppleScriptShareHandler, public QRXSharingShareCapturesProtocol
{
    QRX_OBJECT(KeynoteShareHandler)

public:
    KeynoteShareHandler() : QRXAppleScriptShareHandler(SuccessReports::EveryScript) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                       const QRXProfilePtr &profile) override;

protected:
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;
};

} // namespace qrx
