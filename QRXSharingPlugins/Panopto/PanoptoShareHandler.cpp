/*
 * Takes a capture from the host and opens a share window for it. The entry with an authentication
 * delegate first makes sure that PanoptoAPI holds an account, going through the host's sign-in
 * when it does not, and then joins the plain entry, which checks its arguments and queues the
 * window on the main queue. The handler must be owned by a shared_ptr, because both asynchronous
 * steps reach it through weak_from_this().
 */
#include "PanoptoShareHandler.h"

#include "PanoptoAPI.h"
#include "PanoptoProfile.h"
#include "PanoptoShareWindowController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

namespace qrx {

QRX_DEFINE_CLASS(PanoptoShareHandler)

PanoptoShareHandler::~PanoptoShareHandler() = default;

void PanoptoShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile)
{
    // The cast also fails on a null profile, so a missing profile and one of another type both end
    // here without a window.
    if (!std::dynamic_pointer_cast<PanoptoProfile>(profile))
        return;
    if (!capture || !progressDelegate)
        return;
    showShareWindow(profile, capture, progressDelegate);
}

void PanoptoShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                       const QRXProgressDelegatePtr &progressDelegate,
                                                       const QRXAuthDelegatePtr &authDelegate,
                                                       const QRXProfilePtr &profile)
{
    if (PanoptoAPI::shared()->account()) {
        shareCapture(capture, progressDelegate, profile);
        return;
    }
    if (!authDelegate)
        return;
    std::weak_ptr<PanoptoShareHandler> weak = weak_from_this();
    authDelegate->authenticationRequiredForProfile(
        profile, [weak, capture, progressDelegate, profile](std::optional<QVariantMap>, std::optional<QRXError>) {
            // The host may call back from any thread; the window is made on the main queue anyway.
            if (PanoptoAPI::shared()->account()) {
                // The callback's arguments are not read; the stored account alone decides between
                // the window and a cancelled share.
                if (std::shared_ptr<PanoptoShareHandler> self = weak.lock())
                    self->shareCapture(capture, progressDelegate, profile);
                return;
            }
            if (progressDelegate)
                progressDelegate->shareCancelledForProfile(profile, capture);
        });
}

void PanoptoShareHandler::showShareWindow(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                          const QRXProgressDelegatePtr &progressDelegate)
{
    std::weak_ptr<PanoptoShareHandler> weak = weak_from_this();
    QRXMainQueue::async([weak, profile, captureInfo, progressDelegate] {
        std::shared_ptr<PanoptoShareHandler> self = weak.lock();
        if (!self)
            return;
        auto controller = std::make_shared<PanoptoShareWindowController>();
        // The handler keeps the controller, since the local pointer ends with this lambda; a later
        // share replaces it.
        self->m_shareWindowController = controller;
        controller->setProfile(std::dynamic_pointer_cast<PanoptoProfile>(profile));
        controller->setCaptureInfo(captureInfo);
        controller->setProgressDelegate(progressDelegate);
        // windowDidLoad() reads the profile and the capture info, and showWindow() passes on the
        // progress delegate, so the setters must come first.
        controller->windowDidLoad();
        controller->showWindow();
    });
}

} // namespace qrx
