/*
 * Declares the handler that shares a single capture by AppleScript, leaving the share's state and
 * the script delegate to its base class.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXAppleScriptShareHandler.h>

namespace qrx {

// One share of one capture into Numbers.
class NumbersShareHandler : public QRXAppleScriptShareHandler
{
    QRX_OBJECT(NumbersShareHandler)

public:
    // A share here sends one script, so reporting on every script still gives one report.
    NumbersShareHandler() : QRXAppleScriptShareHandler(SuccessReports::EveryScript) {}

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;

protected:
    // Supplies this output's own wording for a failed script.
    QRXError errorForScriptFailure(const QVariantMap &errorInfo) const override;

private:
    void send(const QRXCaptureInfoPtr &capture);
};

} // namespace qrx
