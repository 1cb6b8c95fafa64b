#pragma once

#include "DropboxClient.h"
#include "DropboxShareWindowDelegate.h"
#include "DropboxUploadInfo.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <memory>

namespace qrx {

class DropboxProfile;
class DropboxShareWindowController;

// One share of one capture to Dropbox: signs in when the profile is not signed in, prepares the
// destination folder, uploads the file (in one request up to 149,999,999 bytes, else in an
// upload session of 140,000,000-byte chunks, one request at a time, streamed from disk), makes a
// shared link and reports progress and exactly one outcome. Everything after the share operation
// runs on the main queue. A started upload cannot be cancelled.
class DropboxPublicShareHandler : public QRXSharingShareHandlerProtocol,
                                  public QRXSharingShareWithAuthDelegateProtocol,
                                  public DropboxShareWindowDelegate,
                                  public std::enable_shared_from_this<DropboxPublicShareHandler>
{
    QRX_OBJECT(DropboxPublicShareHandler)

public:
    static constexpr quint64 largestSingleUpload = 149'999'999;
    static constexpr quint64 chunkSize = 140'000'000;

    DropboxPublicShareHandler();
    ~DropboxPublicShareHandler() override;

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;

    // The options window's answers.
    void dropboxShareWindowShare() override;
    void dropboxShareWindowCancel() override;

    // The options window of this share, once shown.
    DropboxShareWindowController *shareWindowController() const { return m_shareWindowController.get(); }

    // The name the capture is stored under: the file name, ".", the capture file's extension.
    QString fileNameWithExtension() const;
    // The sign-in outcome as the share's outcome: a failure, or a cancellation for codes -999 and -3
    // outside the URL-loading domain.
    void handleError(const std::optional<QRXError> &error);

private:
    void start();
    void authCompletedWithError(const std::optional<QRXError> &error);
    void dropboxLinked();
    void prepareUpload();
    void showShareOptionsWindow();
    void upload();
    void uploadNextChunk(const DropboxSessionCursor &cursor);
    void uploadLastChunk(const DropboxSessionCursor &cursor);
    void shareSucceededForFile(const QString &path);
    void reportProgress(qint64 sent, qint64 total);
    // A failed call of the upload or the link.
    void requestFailed(const std::optional<QRXError> &error);
    void reportFailure(const std::optional<QRXError> &error);
    void reportCancelled();

    QRXCaptureInfoPtr m_captureInfo;
    QRXProfilePtr m_profileObject;
    std::shared_ptr<DropboxProfile> m_profile;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXAuthDelegatePtr m_authDelegate;
    std::shared_ptr<DropboxUploadInfo> m_uploadInfo;
    std::unique_ptr<DropboxShareWindowController> m_shareWindowController;
    std::shared_ptr<DropboxUserClient> m_client;
    QString m_filePath;
    QString m_uploadPath;
    quint64 m_fileSize = 0;
    quint64 m_currentOffset = 0;
    QString m_currentSessionId;
    bool m_reported = false;
};

} // namespace qrx
