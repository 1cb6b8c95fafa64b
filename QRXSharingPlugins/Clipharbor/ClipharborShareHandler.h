#pragma once

#include <QTemporaryDir>

#include "ClipharborOMaticDelegateProtocol.h"
#include "ProgressObserver.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QRecursiveMutex>

#include <atomic>
#include <functional>
#include <memory>

namespace qrx {

class ClipharborOMatic;
class ClipharborProfile;
class QRXSharingUserInfo;

// One share to the hosting service: makes sure the cloud account is signed in with every required
// scope (asking the host to sign in where needed), prepares the title, checks the size limit,
// publishes through ClipharborOMatic, passes its progress on and, at the end, copies the link or
// the embed code to the clipboard. Only the share with an authentication delegate does anything.
// Exactly one outcome per share, from the upload's worker (the clipboard write and the success
// report from the main thread).
class ClipharborShareHandler : public QRXSharingShareHandlerProtocol,
                               public QRXSharingShareWithAuthDelegateProtocol,
                               public QRXSharingCancelShareProtocol,
                               public ClipharborOMaticDelegateProtocol,
                               public ProgressObserver,
                               public std::enable_shared_from_this<ClipharborShareHandler>
{
    QRX_OBJECT(ClipharborShareHandler)

public:
    ClipharborShareHandler();
    ~ClipharborShareHandler() override;

    // Does nothing: shares arrive with an authentication delegate.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    // From the upload object.
    void uploadSucceededWithUploadInfo(const QVariantMap &info) override;
    void uploadFailedWithError(const std::optional<QRXError> &error) override;
    void uploadCancelled() override;
    bool updateProgress(float percent, qint64 bytesSent, qint64 totalSize, const QVariant &progressId) override;

    // "yyyy-MM-dd_HH-mm-ss" in local time.
    static QString currentDateString();
    // Whether the file is smaller than the limit (the "UserPrefClipharborUploadOverride" user
    // default, else 2,000,000,000 bytes); an unreadable size fails.
    static bool isVideoLengthValidForURL(const QUrl &fileURL);

    std::shared_ptr<ClipharborOMatic> uploadObject() const { return m_omatic; }

private:
    void begin();
    void promptUserToAuthenticate();
    void userInfoForActiveAccountWithCompletion(std::function<void(std::shared_ptr<QRXSharingUserInfo>)> completion);
    void prepareAndStartUpload();

    bool claimOutcome();
    void reportFailure(const std::optional<QRXError> &error);
    void reportCancelled();

    QRXProgressDelegatePtr m_delegate;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProfilePtr m_profile;
    std::shared_ptr<ClipharborProfile> m_clipharborProfile;
    std::shared_ptr<ClipharborOMatic> m_omatic;
    QRXAuthDelegatePtr m_authDelegate;
    QRecursiveMutex m_lock;
    std::atomic<bool> m_reported{false};
    // Guarded by m_lock.
    bool m_cancelRequested = false;
    bool m_uploadStarted = false;
    // The date-named copy of a capture whose title cannot be uploaded.
    std::unique_ptr<QTemporaryDir> m_copyFolder;
};

} // namespace qrx
