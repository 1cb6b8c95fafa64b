#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <memory>

namespace qrx {

class PanoptoShareWindowController;

// One Panopto share: makes sure an account is signed in (asking the host when needed), then shows
// the share window, which publishes and reports the outcome.
class PanoptoShareHandler : public QRXSharingShareHandlerProtocol,
                            public QRXSharingShareWithAuthDelegateProtocol,
                            public std::enable_shared_from_this<PanoptoShareHandler>
{
    QRX_OBJECT(PanoptoShareHandler)

public:
    PanoptoShareHandler() = default;
    ~PanoptoShareHandler() override;

    // Shows the share window without looking at the sign-in state.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    // Shows the share window when an account is signed in; otherwise asks the host to sign in
    // first, and reports the share as cancelled when the host's callback still finds no account.
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;

    // The window of the latest share.
    std::shared_ptr<PanoptoShareWindowController> shareWindowController() const { return m_shareWindowController; }

private:
    void showShareWindow(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                         const QRXProgressDelegatePtr &progressDelegate);

    std::shared_ptr<PanoptoShareWindowController> m_shareWindowController;
};

} // namespace qrx
