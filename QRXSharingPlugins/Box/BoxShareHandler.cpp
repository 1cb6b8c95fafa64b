/*
 * Takes one capture from the host's request to a single reported outcome. Both entry points store
 * the capture, profile and progress delegate in members and meet in showShareWindowIfNeeded(),
 * which either uploads directly or opens the window, whose share button leads to startUpload()
 * through windowSharePressed(). A timer then polls the task until uploadFinished() reports the
 * result. Late callbacks are stopped by m_reported, which claimOutcome() sets. The handler must be
 * owned by a shared_ptr, because its callbacks are built on weak_from_this() and
 * shared_from_this().
 */
#include "BoxShareHandler.h"

#include "BoxAPI.h"
#include "BoxConstants.h"
#include "BoxProfile.h"
#include "BoxShareWindowController.h"
#include "BoxStrings.h"

#include <QRXSharing/HTTP/HTTPReachability.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace qrx {

QRX_DEFINE_CLASS(BoxShareHandler)

BoxShareHandler::BoxShareHandler() = default;

// Defined here because the header only forward-declares the window controller and QTimer, and a
// unique_ptr needs the complete type to delete its object.
BoxShareHandler::~BoxShareHandler() = default;

bool BoxShareHandler::isNetworkOnline() const
{
    return HTTPReachability::isReachable(QUrl(BoxConstants::apiBaseURL()).host());
}

QRXError BoxShareHandler::offlineError()
{
    return QRXError::withDescription(QLatin1String(box::kBundleIdentifier), -1, box::tr("Unable to share to Box"),
                                     box::tr("Please check your network connection and try again."));
}

void BoxShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                   const QRXProfilePtr &profile)
{
    if (!progressDelegate)
        return;
    auto boxProfile = std::dynamic_pointer_cast<BoxProfile>(profile);
    // This road has no way to ask for a sign-in, so a token must already be there; authObject()
    // looks in the keychain when none is held. The failure goes straight to the argument, as the
    // members that reportFailure() reads are not set yet.
    if (!boxProfile || !capture || boxProfile->authObject().accessToken.isEmpty()) {
        progressDelegate->shareFailedForProfile(profile, capture, std::nullopt);
        return;
    }
    m_progressDelegate = progressDelegate;
    m_profile = profile;
    m_boxProfile = boxProfile;
    m_captureInfo = capture;
    showShareWindowIfNeeded();
}

void BoxShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                   const QRXProgressDelegatePtr &progressDelegate,
                                                   const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile)
{
    // Without a progress delegate no outcome could be reported, so the share does not begin.
    if (!progressDelegate)
        return;
    auto boxProfile = std::dynamic_pointer_cast<BoxProfile>(profile);
    if (!boxProfile || !capture || !isNetworkOnline()) {
        progressDelegate->shareFailedForProfile(profile, capture, offlineError());
        return;
    }
    // Stored before any callback is handed out: the code that runs later takes the share's data
    // from these members.
    m_progressDelegate = progressDelegate;
    m_profile = profile;
    m_boxProfile = boxProfile;
    m_captureInfo = capture;

    std::weak_ptr<BoxShareHandler> weak = weak_from_this();
    if (boxProfile->isSignedIn()) {
        // The share goes on from the completion, so that the upload reads the access token after a
        // refresh and not before it.
        boxProfile->refreshTokenIfNeeded([weak] {
            if (auto self = weak.lock())
                self->showShareWindowIfNeeded();
        });
        return;
    }
    if (!authDelegate) {
        progressDelegate->shareFailedForProfile(profile, capture, std::nullopt);
        return;
    }
    // Held weakly, so that a sign-in left open does not keep the host's delegate alive.
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> weakAuth = authDelegate;
    authDelegate->authenticationRequiredForProfile(
        profile, [weak, weakAuth](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            // The host may call back from any thread; the share goes on on the main thread.
            QRXMainQueue::async([weak, weakAuth, userInfo, error] {
                if (auto self = weak.lock())
                    self->handleAuthCallback(userInfo, error, weakAuth.lock());
            });
        });
}

void BoxShareHandler::handleAuthCallback(const std::optional<QVariantMap> &userInfo,
                                         const std::optional<QRXError> &error, const QRXAuthDelegatePtr &authDelegate)
{
    if (userInfo) {
        std::weak_ptr<BoxShareHandler> weak = weak_from_this();
        // The completion can run inside this call, when the hand-back holds no redirect with a
        // query, or later at the end of the sign-in chain. Hence it asks isSignedIn() itself and
        // does not rely on the result stored here.
        const bool signedIn = m_boxProfile->completeAuth(*userInfo, [weak] {
            // A refused hand-back never goes on with the share.
            if (auto self = weak.lock(); self && self->m_boxProfile->isSignedIn())
                self->showShareWindowIfNeeded();
        });
        if (signedIn) {
            if (authDelegate)
                authDelegate->authenticationSucceededForProfileDict(m_boxProfile->serializeToDictionary());
        } else {
            if (authDelegate)
                authDelegate->authenticationFailedForProfile(m_profile, error.value_or(QRXError()));
            reportFailure(offlineError());
        }
    }
    // An error without user info ends the share as cancelled, not as failed. After a refused
    // hand-back the failure above has already claimed the outcome, and this call changes nothing.
    if (error)
        reportCancelled();
}

bool BoxShareHandler::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    // Dropping the timer ends the polling, so no progress from it follows the outcome.
    m_timer.reset();
    return true;
}

// Needs the members set by an entry point; the delegate is used without a null check.
void BoxShareHandler::reportFailure(const std::optional<QRXError> &error)
{
    if (claimOutcome())
        m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

void BoxShareHandler::reportCancelled()
{
    if (claimOutcome())
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

void BoxShareHandler::showShareWindowIfNeeded()
{
    // A sign-in or refresh may end after the share has been reported, for example as cancelled; it
    // must not open a window or start an upload then.
    if (m_reported)
        return;
    if (!m_boxProfile->openDialogPref()) {
        const QString title = m_captureInfo->title();
        // Only a null title counts as no name; an empty one that is not null is passed on as it
        // is.
        startUpload(title.isNull() ? std::nullopt : std::optional<QString>(title));
        return;
    }
    std::weak_ptr<BoxShareHandler> weak = weak_from_this();
    QRXMainQueue::async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_shareWindowController = std::make_unique<BoxShareWindowController>();
        self->m_shareWindowController->setProfile(self->m_boxProfile);
        self->m_shareWindowController->setCaptureInfo(self->m_captureInfo);
        // The window keeps this pointer weakly. As the handler owns the window, a strong one would
        // make the two keep each other alive.
        self->m_shareWindowController->setDelegate(std::static_pointer_cast<BoxShareWindowDelegate>(self));
        self->m_shareWindowController->showWindow();
    });
}

void BoxShareHandler::windowSharePressed()
{
    if (!m_progressDelegate || !m_boxProfile || !m_captureInfo || !m_shareWindowController
        || !m_shareWindowController->profile())
        return;
    std::weak_ptr<BoxShareHandler> weak = weak_from_this();
    // The window may have stood open for a long time, so the token is checked again just before
    // the upload.
    m_shareWindowController->profile()->refreshTokenIfNeeded([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        QString title;
        // share() in the window writes the edited name into its capture info before it calls here,
        // so that title comes first and the handler's own capture is the fallback.
        if (self->m_shareWindowController && self->m_shareWindowController->captureInfo())
            title = self->m_shareWindowController->captureInfo()->title();
        if (title.isNull())
            title = self->m_captureInfo->title();
        self->startUpload(title.isNull() ? std::nullopt : std::optional<QString>(title));
    });
}

void BoxShareHandler::windowCancelPressed()
{
    if (m_progressDelegate && m_profile && m_captureInfo)
        reportCancelled();
}

void BoxShareHandler::startUpload(const std::optional<QString> &filename)
{
    // One upload per share: a second call finds the task already there and returns.
    if (m_reported || m_uploadTask)
        return;
    m_progressDelegate->shareUpdateProgress(0.01f, m_profile, m_captureInfo, 0, 0);
    const BoxFolderInfoPtr folder = m_boxProfile->currentFolder();
    // A profile without a folder uploads to the root folder.
    const QString folderID = folder ? folder->id : QLatin1String(BoxFolderInfo::rootID);
    // The handler stays alive until the outcome is reported, as the host keeps it; the completion
    // holds it so that a handler the host dropped still reports.
    auto self = shared_from_this();
    m_uploadTask = BoxAPI::upload(m_captureInfo->fileURL(), filename, folderID, m_boxProfile->authObject().accessToken,
                                  [self](BoxAPI::UploadResult result) {
                                      // The result is moved to the main thread, where the timer is
                                      // dropped and the delegate is told.
                                      QRXMainQueue::async([self, result = std::move(result)] {
                                          self->uploadFinished(result);
                                      });
                                  });
    if (m_uploadTask)
        beginUploadPolling();
}

void BoxShareHandler::beginUploadPolling()
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(100);
    std::weak_ptr<BoxShareHandler> weak = weak_from_this();
    // The connection ends with the timer, which the handler owns. A strong pointer in the lambda
    // would form a cycle and keep the handler alive.
    QObject::connect(m_timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            self->pollUploadProgress();
    });
    m_timer->start();
}

void BoxShareHandler::pollUploadProgress()
{
    if (!m_boxProfile || !m_uploadTask || !m_progressDelegate)
        return;
    m_progressDelegate->shareUpdateProgress(float(m_uploadTask->fractionCompleted()), m_profile, m_captureInfo, 0, 0);
}

void BoxShareHandler::uploadFinished(const BoxAPI::UploadResult &result)
{
    // Claimed before the delegate is called, so that nothing the delegate does in response can
    // report a second outcome.
    if (!claimOutcome())
        return;
    if (result.ok()) {
        // A link that is no URL still ends the share well, without the clipboard.
        const QString &link = result.value();
        QString message = box::tr("Upload succeeded");
        const QUrl url(link, QUrl::StrictMode);
        // The scheme is tested as well because a bare word such as "abc" is a valid relative URL.
        // It would leave the clipboard alone and keep the plain success message.
        if (url.isValid() && !url.scheme().isEmpty()) {
            copyToPasteboard(link);
            // Set before the success is reported, so the host finds the link in the capture info
            // when it is told.
            m_captureInfo->setUploadURL(url);
            message = box::tr("The link to your capture is ready to be pasted.");
        }
        m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo, QRXAttributedString(message));
    } else if (result.cancelled() || m_wasCanceled) {
        // A failure that ends a share the host had cancelled is that cancellation.
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
    } else {
        m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, result.error());
    }
}

void BoxShareHandler::copyToPasteboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Reports nothing itself. For a running upload the outcome comes through uploadFinished(), where
// the flag turns an error caused by the stop into a cancellation.
void BoxShareHandler::cancelShare()
{
    m_wasCanceled = true;
    if (m_uploadTask)
        m_uploadTask->cancel();
}

} // namespace qrx
