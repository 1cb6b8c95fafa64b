#pragma once

#include "FTPDelegate.h"
#include "FTPManager.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QTimer;

namespace qrx {

class FTPProfile;

// One upload to an FTP server. The transfer runs on the transport's worker; progress is reported
// every 0.1 s from the main thread while it runs. The end of the transfer is handled on the main
// thread: the timer stops, exactly one outcome is reported (no progress report follows it), and
// after a success the link the profile asks for goes to the clipboard.
class FTPShareHandler : public QRXSharingShareHandlerProtocol,
                        public QRXSharingCancelShareProtocol,
                        public FTPDelegate,
                        public std::enable_shared_from_this<FTPShareHandler>
{
    QRX_OBJECT(FTPShareHandler)

public:
    FTPShareHandler();
    ~FTPShareHandler() override;

    // On the main thread.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    // Aborts the upload; the share ends with a cancellation. From any thread.
    void cancelShare() override;

    // The timer's action: one progress report while the file is being sent.
    void reloadProgress();
    // The transport's end report, from any thread.
    void requestDidFinish(const FTPOutcome &outcome) override;

    // Puts the link of the uploaded file (its FTP URL) on the clipboard, as the profile's clipboard
    // option says. Main thread only.
    void copyURLtoClipboard(const QUrl &url);
    // The text the clipboard option makes of the uploaded file's URL; none for no link.
    std::optional<QString> clipboardText(const QUrl &url);
    // The profile's custom code for the local file: "[filename]" becomes the file's name without
    // extension, "[filehash]" the MD5 of that name, "[date]" the upload date in local time
    // (yyyy-MM-dd_HH-mm-ss); the file's extension is appended when the result ends in another one.
    // Without a custom code, the file URL's text.
    QString customCodeFilename(const QUrl &fileURL);
    // The remote file's URL for the capture and the profile: the server's folder and the file's
    // name, or the name the custom code gives with clipboard option 3.
    QUrl destinationURL();

    std::shared_ptr<FTPProfile> ftpProfile() const { return m_ftpProfile; }
    void setFtpProfile(const std::shared_ptr<FTPProfile> &profile) { m_ftpProfile = profile; }
    QRXCaptureInfoPtr captureInfo() const { return m_captureInfo; }
    void setCaptureInfo(const QRXCaptureInfoPtr &capture) { m_captureInfo = capture; }
    // Fixed at its first use in a share (the current date then), so the remote name and the link
    // carry the same date.
    std::optional<QDateTime> uploadDate() const { return m_uploadDate; }
    void setUploadDate(const std::optional<QDateTime> &date) { m_uploadDate = date; }

    FTPManager &ftpManager() { return *m_ftpManager; }

private:
    void finish(const FTPOutcome &outcome);
    void stopProgressTimer();

    std::unique_ptr<FTPManager> m_ftpManager;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXProfilePtr m_profile;
    std::shared_ptr<FTPProfile> m_ftpProfile;
    QRXCaptureInfoPtr m_captureInfo;
    QPointer<QTimer> m_progressTimer;
    std::optional<QDateTime> m_uploadDate;
    bool m_started = false;
    bool m_reported = false;
};

} // namespace qrx
