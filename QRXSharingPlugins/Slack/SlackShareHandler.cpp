/*
 * Runs one share from the host's request to an open share window. A profile that is already signed
 * in goes straight to the window; otherwise the host's auth delegate is asked to sign in, its
 * answer is handed to the profile, and the window opens when the profile's completion runs.
 * Callbacks hop to the main queue and hold the handler weakly, so one that arrives after the
 * handler is gone opens no window. Failures found before the window exists are reported here;
 * after that, outcomes come from the window controller.
 */
#include "SlackShareHandler.h"

#include <QRXSharing/HTTP/HTTPReachability.h>

#include "SlackConstants.h"
#include "SlackProfile.h"
#include "SlackShareWindowController.h"
#include "SlackStrings.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>


namespace qrx {

QRX_DEFINE_CLASS(SlackShareHandler)

SlackShareHandler::SlackShareHandler() = default;
SlackShareHandler::~SlackShareHandler() = default;

bool SlackShareHandler::isNetworkOnline()
{
    return HTTPReachability::isReachable(SlackConstants::baseURL().host());
}

QRXError SlackShareHandler::offlineError()
{
    return QRXError::withDescription(QString(), -1, slack::tr("Unable to share to Slack"),
                                     slack::tr("Please check your network connection and try again."));
}

void SlackShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                     const QRXProfilePtr &profile)
{
    // The cast gives null both for a null profile and for one of another kind, and both end in the
    // failure below. That report passes the profile as it came in, since the cast result may be
    // null.
    auto slackProfile = std::dynamic_pointer_cast<SlackProfile>(profile);
    if (slackProfile && slackProfile->authToken()) {
        showShareWindow(slackProfile, capture, progressDelegate);
        return;
    }
    if (progressDelegate)
        progressDelegate->shareFailedForProfile(profile, capture, std::nullopt);
}

void SlackShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                     const QRXProgressDelegatePtr &progressDelegate,
                                                     const QRXAuthDelegatePtr &authDelegate,
                                                     const QRXProfilePtr &profile)
{
    // Built once up front because several endings below report it, including one inside the
    // sign-in callback, which carries its own copy.
    const QRXError offline = offlineError();
    auto slackProfile = std::dynamic_pointer_cast<SlackProfile>(profile);
    if (!slackProfile || !isNetworkOnline()) {
        if (progressDelegate)
            progressDelegate->shareFailedForProfile(profile, capture, offline);
        return;
    }
    // No sign-in is needed here, so the auth delegate is not touched and may be null.
    if (slackProfile->isSignedIn()) {
        showShareWindow(slackProfile, capture, progressDelegate);
        return;
    }
    if (!authDelegate) {
        // Nobody can sign in: the share ends here.
        if (progressDelegate)
            progressDelegate->shareFailedForProfile(profile, capture, offline);
        return;
    }

    // The host may keep the callback for as long as the user takes to sign in. Only the handler is
    // held weakly: the profile, the capture and both delegates are captured strongly, so the
    // outcome of the sign-in can still be reported when the handler is gone.
    std::weak_ptr<SlackShareHandler> weak = weak_from_this();
    authDelegate->authenticationRequiredForProfile(
        profile, [weak, slackProfile, capture, progressDelegate, authDelegate,
                  offline](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            // The host may call from any thread; the profile and the window live on the main one.
            QRXMainQueue::async([=] {
                // User info wins when the host passes both values: the error is then only
                // forwarded if the profile refuses that user info.
                if (userInfo) {
                    // Shared between this block and the completion below, so that a refusal noted
                    // after completeAuth returns is still seen by a window request that is already
                    // queued.
                    auto refused = std::make_shared<bool>(false);
                    // The profile keeps this completion: it holds the share weakly, or the profile
                    // would own itself, the capture and the host's delegate.
                    const std::weak_ptr<SlackProfile> weakProfile = slackProfile;
                    const std::weak_ptr<QRXSharingCaptureInfo> weakCapture = capture;
                    const std::weak_ptr<QRXSharingProgressDelegateProtocol> weakProgress = progressDelegate;
                    const bool ok = slackProfile->completeAuth(*userInfo, [weak, weakProfile, weakCapture,
                                                                           weakProgress, refused] {
                        // Queued even when already on the main thread. If completeAuth runs the
                        // completion before it returns false, this block still waits its turn,
                        // finds the flag set to true and opens nothing.
                        QRXMainQueue::async([=] {
                            auto self = weak.lock();
                            auto signedIn = weakProfile.lock();
                            auto shared = weakCapture.lock();
                            auto progress = weakProgress.lock();
                            // The window needs all four objects, so a share whose capture or
                            // progress delegate has been released ends here quietly.
                            if (self && signedIn && shared && progress && !*refused)
                                self->showShareWindow(signedIn, shared, progress);
                        });
                    });
                    if (ok) {
                        authDelegate->authenticationSucceededForProfileDict(slackProfile->serializeToDictionary());
                    } else {
                        *refused = true;
                        // What the host's callback gave: an empty error stands for none.
                        authDelegate->authenticationFailedForProfile(slackProfile, error.value_or(QRXError()));
                        if (progressDelegate)
                            progressDelegate->shareFailedForProfile(slackProfile, capture, offline);
                    }
                } else if (error) {
                    // An error without user info counts as the user giving up the sign-in, so a
                    // cancellation is reported and the error's details are not passed on.
                    if (progressDelegate)
                        progressDelegate->shareCancelledForProfile(slackProfile, capture);
                }
            });
        });
}

void SlackShareHandler::showShareWindow(const std::shared_ptr<SlackProfile> &profile,
                                        const QRXCaptureInfoPtr &captureInfo,
                                        const QRXProgressDelegatePtr &progressDelegate)
{
    // The queued block owns the profile, the capture and the delegate until it runs, but not the
    // handler, which may be released in the meantime.
    std::weak_ptr<SlackShareHandler> weak = weak_from_this();
    QRXMainQueue::async([weak, profile, captureInfo, progressDelegate] {
        auto self = weak.lock();
        if (!self)
            return;
        // Replaces the controller of an earlier share, if there is one; its destructor stops its
        // progress timer and detaches it from its profile.
        self->m_shareWindowController =
            std::make_unique<SlackShareWindowController>(profile, captureInfo, progressDelegate);
        self->m_shareWindowController->showWindow();
    });
}

void SlackShareHandler::cancelShare()
{
    // Null until the queued block in showShareWindow has run, in which case there is no upload to
    // stop.
    if (m_shareWindowController)
        m_shareWindowController->cancelUpload();
}

} // namespace qrx
