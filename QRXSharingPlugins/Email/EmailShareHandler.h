#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share into a new Outlook message, by one script sender for all captures. Every script that
// succeeds reports a success; a failure carries the script's error dictionary itself.
class EmailShareHandler : public QRXAppleScriptShareHandler, public QRXSharingShareCapturesProtocol
{
    QRX_OBJECT(EmailShareHandler)

public:
    EmailShareHandler() : QRXAppleScriptShareHandler(SuccessReports::EveryScript) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    // An empty list sends nothing and reports nothing.
    void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                       const QRXProfilePtr &profile) override;

protected:
    // NSCocoaErrorDomain, the AppleScript error number as code, the dictionary as user info.
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;
};

} // namespace qrx
