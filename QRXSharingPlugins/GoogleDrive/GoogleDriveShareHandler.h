#pragma once

#include "GoogleDriveUploadInfo.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <memory>
#include <optional>

namespace qrx {

class GoogleDriveProfile;

// One share of one capture to Google Drive, a chain of steps each started from the reply of the
// one before: (1) make sure the profile is signed in, asking the host to sign in when it is not;
// (2) find or create the output's own folder "Velmarine" once per account; (3) check that the
// destination folder still exists; (4) show the options window when the profile asks for it or
// the folder is gone; (5) upload, open the file to anyone with the link, shorten the link. A reply
// of status 500 repeats its step, at most maxRetries times. Ends with exactly one outcome: success
// (the link on the clipboard and in the capture info), failure or cancellation. Main thread.
class GoogleDriveShareHandler : public QRXSharingShareHandlerProtocol,
                                public QRXSharingShareWithAuthDelegateProtocol,
                                public QRXSharingCancelShareProtocol,
                                public std::enable_shared_from_this<GoogleDriveShareHandler>
{
    QRX_OBJECT(GoogleDriveShareHandler)

public:
    static constexpr int maxRetries = 3;

    // Without an authentication delegate the share works for a profile that is signed in already;
    // one that needs a sign-in fails.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    // The sign-in error as the user sees it (same domain and code).
    static QRXError rewrittenSignInError(const QRXError &error);

private:
    void step1_authorization();
    void step2_optionallyEstablishNewDefaultFolder(int attempt);
    void step3_createUploadInfo(int attempt);
    void step4A_prepareUIForUploadInfo(const GoogleDriveUploadInfoPtr &info, int attempt);
    void step4B_packageUploadInfo(const GoogleDriveUploadInfoPtr &info, const std::optional<QString> &folderName);
    void step4C_showShareWindow(const GoogleDriveUploadInfoPtr &info, const QString &folderName);
    void step5_uploadWithInfo(const GoogleDriveUploadInfoPtr &info, int attempt);

    void authFlowSuccess();
    void authFlowError(const QRXError &error);
    void shareSuccessWithURLAsString(const QString &link);
    void shareFailedWithError(const QRXError &error);
    void shareCancelled();
    static void badFolderAlert();
    bool claimOutcome();

    QRXCaptureInfoPtr m_captureInfo;
    QRXProfilePtr m_profile;
    std::shared_ptr<GoogleDriveProfile> m_driveProfile;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXAuthDelegatePtr m_authDelegate;
    bool m_reported = false;
};

} // namespace qrx
