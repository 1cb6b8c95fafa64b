/*
 * Runs one share as a chain of asynchronous steps: authorization, default folder, destination
 * check, optional window, upload. Each callback holds a shared pointer to the handler, which keeps
 * it alive between replies, and gives up if m_reported is already set. The three outcome methods
 * all pass through claimOutcome, so the first one wins and later replies do nothing. Steps 2 to 5
 * rely on step 1 having given the shared uploader the profile's authorization. The flag is never
 * reset, so each share needs a new handler.
 */
#include "GoogleDriveShareHandler.h"

#include "GoogleDriveAPIUploader.h"
#include "GoogleDriveProfile.h"
#include "GoogleDriveShareWindowController.h"
#include "GoogleDriveStrings.h"

#include <QRXSharing/Google/GoogleAlert.h>
#include <QRXSharing/Google/GoogleOAuthClient.h>
#include <QRXSharing/Google/GoogleRESTClient.h>
#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QClipboard>
#include <QGuiApplication>

namespace qrx {

QRX_DEFINE_CLASS(GoogleDriveShareHandler)

namespace {

// Only status 500 is repeated; another server error such as 503 ends the share at once.
bool isTransientSoJustRetry(const QRXError &error)
{
    return error.code() == 500;
}

bool notFound(const QRXError &error)
{
    return error.code() == 404;
}

} // namespace

void GoogleDriveShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                           const QRXProfilePtr &profile)
{
    shareCaptureWithAuthDelegate(capture, progressDelegate, nullptr, profile);
}

void GoogleDriveShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                           const QRXProgressDelegatePtr &progressDelegate,
                                                           const QRXAuthDelegatePtr &authDelegate,
                                                           const QRXProfilePtr &profile)
{
    m_captureInfo = capture;
    m_progressDelegate = progressDelegate;
    m_authDelegate = authDelegate;
    m_profile = profile;
    m_driveProfile = std::dynamic_pointer_cast<GoogleDriveProfile>(profile);
    // The cast gives null for a profile of another class. A failure can be reported only through
    // the progress delegate, so without one the call returns with no outcome.
    if (!m_driveProfile || !m_captureInfo || !m_progressDelegate) {
        if (m_progressDelegate)
            shareFailedWithError(rewrittenSignInError(QRXError(QLatin1String(googledrive::kErrorDomain), 1)));
        return;
    }
    step1_authorization();
}

void GoogleDriveShareHandler::cancelShare()
{
    // Stops the transfer first, then claims the outcome. A step that is waiting for a reply sees
    // m_reported and does not go on.
    GoogleDriveAPIUploader::sharedUploader().cancelUpload();
    shareCancelled();
}

// True for the first caller only. An outcome method must call this before it touches the clipboard
// or a delegate.
bool GoogleDriveShareHandler::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    return true;
}

void GoogleDriveShareHandler::step1_authorization()
{
    GoogleDriveAPIUploader &uploader = GoogleDriveAPIUploader::sharedUploader();
    // authToken() may load the authorization from the keychain, so a saved account goes on to step
    // 2 without asking the host.
    uploader.updateAuthorizer(m_driveProfile->authToken());
    if (uploader.canAuthorize()) {
        m_driveProfile->addToAccountList();
        step2_optionallyEstablishNewDefaultFolder(0);
        return;
    }
    if (!m_authDelegate) {
        authFlowError(QRXError(QLatin1String(googledrive::kErrorDomain), 401));
        return;
    }
    auto self = shared_from_this();
    m_authDelegate->authenticationRequiredForProfile(m_profile, [self](std::optional<QVariantMap> userInfo,
                                                                       std::optional<QRXError> error) {
        // Brings the host's answer onto the main queue, where the rest of the chain runs,
        // whichever thread it came from. The share may be cancelled before the block runs, so the
        // flag is checked inside it.
        QRXMainQueue::async([self, userInfo = std::move(userInfo), error = std::move(error)] {
            if (self->m_reported)
                return;
            if (error) {
                self->authFlowError(*error);
                return;
            }
            // The host hands back the redirect; the sign-in finishes here (code exchange, account).
            self->m_driveProfile->completeAuth(userInfo, [self](std::optional<QRXError> signInError) {
                if (self->m_reported)
                    return;
                // A sign-in can end without an error and still leave no authorization; it is then
                // handled with the sign-in's cancelled error.
                if (signInError || !self->m_driveProfile->authToken()) {
                    self->authFlowError(signInError.value_or(GoogleOAuthClient::cancelledError()));
                    return;
                }
                self->authFlowSuccess();
                self->m_driveProfile->addToAccountList();
                // The uploader still holds what step 1 gave it, which could not authorize. Step 3
                // and later pass no authorization themselves, so the new one has to be set before
                // they run.
                GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(self->m_driveProfile->authToken());
                self->step2_optionallyEstablishNewDefaultFolder(0);
            });
        });
    });
}

// Finds the output's own folder, but uses it only to fill an unset default; a folder the user has
// already picked stays.
void GoogleDriveShareHandler::step2_optionallyEstablishNewDefaultFolder(int attempt)
{
    auto self = shared_from_this();
    GoogleDriveAPIUploader::sharedUploader().findVelmarineFolderWithAuth(
        m_driveProfile->authToken(), [self, attempt](std::optional<QString> id, QString, std::optional<QRXError> error) {
            if (self->m_reported)
                return;
            // Attempts count from 0, so with maxRetries at 3 a step is sent at most four times:
            // attempts 0, 1 and 2 may repeat, and a 500 on attempt 3 falls through to the failure
            // below. The repeat follows at once, without a delay.
            if (error && isTransientSoJustRetry(*error) && attempt < maxRetries) {
                self->step2_optionallyEstablishNewDefaultFolder(attempt + 1);
                return;
            }
            // A missing folder does not stop the share: the Drive root becomes the default if the
            // profile has none.
            if (error && notFound(*error)) {
                if (!self->m_driveProfile->defaultFolderID())
                    self->m_driveProfile->setDefaultFolderID(QLatin1String(GoogleDriveAPIUploader::rootFolderID));
                self->step3_createUploadInfo(0);
                return;
            }
            if (error) {
                self->shareFailedWithError(*error);
                return;
            }
            if (!self->m_driveProfile->defaultFolderID())
                self->m_driveProfile->setDefaultFolderID(id);
            self->step3_createUploadInfo(0);
        });
}

void GoogleDriveShareHandler::step3_createUploadInfo(int attempt)
{
    // Built anew on each attempt, from the profile's folder at that moment and the capture's title
    // and file.
    const GoogleDriveUploadInfoPtr info = GoogleDriveUploadInfo::infoForAuthToken(
        m_driveProfile->authToken(), m_driveProfile->defaultFolderID(), m_captureInfo->title(), m_captureInfo->fileURL());
    auto self = shared_from_this();
    GoogleDriveAPIUploader::sharedUploader().doesFolderIDExist(
        info->folderID, [self, info, attempt](std::optional<QString> id, QString, std::optional<QRXError> error) {
            if (self->m_reported)
                return;
            if (error && isTransientSoJustRetry(*error) && attempt < maxRetries) {
                self->step3_createUploadInfo(attempt + 1);
                return;
            }
            const QString root = QLatin1String(GoogleDriveAPIUploader::rootFolderID);
            // The folder is gone, so the root replaces it in both the upload and the profile. The
            // options window follows even if the profile has it turned off, so that the user can
            // pick another place.
            if (error && notFound(*error)) {
                info->folderID = root;
                self->m_driveProfile->setDefaultFolderID(root);
                badFolderAlert();
                self->step4A_prepareUIForUploadInfo(info, 0);
                return;
            }
            if (error) {
                self->shareFailedWithError(*error);
                return;
            }
            // The reply's id goes into both the upload info and the profile, so they name the same
            // folder from here on. A reply without a usable id fails the next test and leads to
            // the window.
            info->folderID = id;
            self->m_driveProfile->setDefaultFolderID(id);
            if (info->folderIDAppearsValid()) {
                if (self->m_driveProfile->openDialogPref())
                    self->step4A_prepareUIForUploadInfo(info, 0);
                else
                    self->step5_uploadWithInfo(info, 0);
                return;
            }
            badFolderAlert();
            self->step4A_prepareUIForUploadInfo(info, 0);
        });
}

// Asks for the folder again because the window needs its name, which step 3 does not keep. If the
// folder is invalid or not found, the id is cleared in the upload and the profile, and the window
// opens without a folder.
void GoogleDriveShareHandler::step4A_prepareUIForUploadInfo(const GoogleDriveUploadInfoPtr &info, int attempt)
{
    if (!info->folderIDAppearsValid()) {
        info->folderID.reset();
        m_driveProfile->setDefaultFolderID(std::nullopt);
        step4B_packageUploadInfo(info, std::nullopt);
        return;
    }
    auto self = shared_from_this();
    GoogleDriveAPIUploader::sharedUploader().doesFolderIDExist(
        info->folderID, [self, info, attempt](std::optional<QString>, QString name, std::optional<QRXError> error) {
            if (self->m_reported)
                return;
            if (error && isTransientSoJustRetry(*error) && attempt < maxRetries) {
                self->step4A_prepareUIForUploadInfo(info, attempt + 1);
                return;
            }
            if (error && notFound(*error)) {
                info->folderID.reset();
                self->m_driveProfile->setDefaultFolderID(std::nullopt);
                self->step4B_packageUploadInfo(info, std::nullopt);
                return;
            }
            if (error) {
                self->shareFailedWithError(*error);
                return;
            }
            self->step4B_packageUploadInfo(info, name);
        });
}

void GoogleDriveShareHandler::step4B_packageUploadInfo(const GoogleDriveUploadInfoPtr &info,
                                                       const std::optional<QString> &folderName)
{
    auto self = shared_from_this();
    // Queued so that the reply callback can return before the modal window starts its own event
    // loop. An absent name becomes an empty string.
    QRXMainQueue::async([self, info, name = folderName.value_or(QString(QLatin1String("")))] {
        self->step4C_showShareWindow(info, name);
    });
}

void GoogleDriveShareHandler::step4C_showShareWindow(const GoogleDriveUploadInfoPtr &info, const QString &folderName)
{
    if (m_reported)
        return;
    // The window and the upload share the same info object, so what the window changes in it is
    // what step 5 sends.
    GoogleDriveShareWindowController window(QStringLiteral("GoogleDriveShareWindowController"), info, m_driveProfile,
                                            folderName);
    const int result = window.runModal();
    // Events still run while the window is open, so a cancel may have been reported meanwhile;
    // without this second check, accepting the window would start an upload after the outcome.
    if (m_reported)
        return;
    if (result == 1)
        step5_uploadWithInfo(info, 0);
    else
        shareCancelled();
}

void GoogleDriveShareHandler::step5_uploadWithInfo(const GoogleDriveUploadInfoPtr &info, int attempt)
{
    if (m_reported)
        return;
    // Shows a sign of activity before the first bytes are reported. A repeated attempt sets the
    // bar back to this value.
    m_progressDelegate->shareUpdateProgress(0.01f, m_profile, m_captureInfo, 0, 0);
    auto self = shared_from_this();
    GoogleDriveAPIUploader::sharedUploader().uploadForInfo(
        info,
        [self](float fraction, qint64 sent, qint64 total) {
            // Sending the file fills only the first 80 percent: half sent shows as 0.4 and all
            // sent as 0.8. The rest is left for the work after the transfer, until success is
            // reported.
            if (!self->m_reported)
                self->m_progressDelegate->shareUpdateProgress(fraction * 0.8f, self->m_profile, self->m_captureInfo,
                                                              sent, total);
        },
        [self, info, attempt](std::optional<QString> link, std::optional<QRXError> error) {
            if (self->m_reported)
                return;
            if (error && isTransientSoJustRetry(*error) && attempt < maxRetries) {
                self->step5_uploadWithInfo(info, attempt + 1);
                return;
            }
            if (error) {
                self->shareFailedWithError(*error);
                return;
            }
            self->shareSuccessWithURLAsString(link.value_or(QString()));
        });
}

// Hands the host the profile's dictionary form, now with the signed-in address, but not the
// authorization, which stays in the keychain.
void GoogleDriveShareHandler::authFlowSuccess()
{
    if (m_authDelegate)
        m_authDelegate->authenticationSucceededForProfileDict(m_driveProfile->serializeToDictionary());
}

QRXError GoogleDriveShareHandler::rewrittenSignInError(const QRXError &error)
{
    // Only the texts change. Domain and code are kept, so a receiver can still tell the errors
    // apart.
    return QRXError::withDescription(
        error.domain(), error.code(), googledrive::tr("Unable to share to Google Drive"),
        googledrive::tr("Please check your internet connection or your Google Drive settings and permissions and try again."));
}

void GoogleDriveShareHandler::authFlowError(const QRXError &error)
{
    // A sign-in the user cancelled ends the share as cancelled, with no failure sent to either
    // delegate. Other errors go to the authentication delegate, if there is one, and then end the
    // share as failed.
    if (error.code() == GoogleOAuthClient::cancelledErrorCode) {
        shareCancelled();
        return;
    }
    const QRXError rewritten = rewrittenSignInError(error);
    if (m_authDelegate)
        m_authDelegate->authenticationFailedForProfile(m_profile, rewritten);
    shareFailedWithError(rewritten);
}

void GoogleDriveShareHandler::shareSuccessWithURLAsString(const QString &link)
{
    if (!claimOutcome())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    // The link is stored in the capture info before the delegate is told, so the delegate can read
    // it there during the call.
    m_captureInfo->setProfileSpecificInfo({{QStringLiteral("shareURL"), link}});
    m_captureInfo->setUploadURL(QUrl(link));
    m_progressDelegate->shareCompletedSuccessfullyForProfile(
        m_profile, m_captureInfo, QRXAttributedString(googledrive::tr("The link to your capture is ready to be pasted.")));
}

void GoogleDriveShareHandler::shareFailedWithError(const QRXError &error)
{
    if (!claimOutcome())
        return;
    qInfo().noquote() << "[GoogleDriveShareHandler shareFailedWithError:] =" << error.domain() << error.code()
                      << error.localizedDescription();
    m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

void GoogleDriveShareHandler::shareCancelled()
{
    if (!claimOutcome())
        return;
    m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

void GoogleDriveShareHandler::badFolderAlert()
{
    // Queued, so the step that calls this goes on without waiting for the user. It is posted
    // before step 4 queues the options window, which puts the alert ahead of it.
    QRXMainQueue::async([] {
        GoogleAlert{googledrive::tr("Default Folder Changed"),
                    googledrive::tr("The default folder no longer exists. Please select a new default folder."),
                    {googledrive::tr("OK")}}
            .run();
    });
}

} // namespace qrx
