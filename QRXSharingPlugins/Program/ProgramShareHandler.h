#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

namespace qrx {

// One share to the destination's application: the workspace asks the application to open the
// capture file. A destination without an application, a removed application or one that does not
// open the capture's type fails at once, inside shareCapture(); otherwise the outcome follows the
// workspace's completion and is reported on the main thread. The handler keeps nothing.
class ProgramShareHandler : public QRXSharingShareHandlerProtocol
{
    QRX_OBJECT(ProgramShareHandler)

public:
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
};

} // namespace qrx
