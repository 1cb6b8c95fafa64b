#pragma once

#include "YouTubeShareWindowDelegate.h"

#include <QRXSharing/Google/GoogleRESTClient.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QJsonObject>

#include <memory>
#include <optional>

class QTimer;

namespace qrx {

class YouTubeChannelStatusQuery;
class YouTubeProfile;
class YouTubeShareWindowController;

// One share of one video capture to YouTube: make sure the profile is signed in (after a fresh
// sign-in, check that the account has a channel), show the upload notice once per sign-in, show
// the options window unless the profile says to upload at once, then upload the video (a
// resumable upload whose body streams from disk) with its title, description and privacy. A
// one-shot 10-second timer watches the start of the upload: when the progress has not moved by
// then, the upload is stopped, the share cancelled and the user told. Ends with exactly one
// outcome. Main thread.
class YouTubePublicShareHandler : public QRXSharingShareHandlerProtocol,
                                  public QRXSharingShareWithAuthDelegateProtocol,
                                  public QRXSharingCancelShareProtocol,
                                  public YouTubeShareWindowDelegate,
                                  public std::enable_shared_from_this<YouTubePublicShareHandler>
{
    QRX_OBJECT(YouTubePublicShareHandler)

public:
    static constexpr int startTimeoutMs = 10000;

    YouTubePublicShareHandler();
    ~YouTubePublicShareHandler() override;

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    void shareWindowShareWithTitle(const QString &title, const QString &description) override;
    void shareWindowCancelled() override;

    // 0 "public", 1 "unlisted", 2 "private"; anything else "public".
    static QString privacyStatusForAccess(const std::optional<qint64> &shareAccess);
    static QString localizedNonLinkedYouTubeErrorTitle();
    static QString localizedNonLinkedYouTubeErrorMessage();
    // The video resource sent to the service.
    static QJsonObject videoObject(const QString &title, const QString &description, const QString &privacyStatus);
    static QString MIMETypeForFilename(const QString &fileName, const QString &defaultMIMEType);

    YouTubeShareWindowController *shareWindowController() const { return m_shareWindowController.get(); }
    // Changes the start watch of later uploads (tests).
    static void setStartTimeoutForTesting(int milliseconds);

private:
    void doLinkCheckForCurrentProfile();
    void proceedWithShare();
    void accountNotLinked();
    void notifyOfAuthFlowError(const QRXError &error);
    void notifyOfAuthFlowSuccess();
    void displayLegalTextIfNeededAndUpload();
    void processLegalTextCode(int code);
    void showShareOptionsWindow();
    void uploadVideoWithVideoObject(const QJsonObject &video);
    void uploadProgress(qint64 sent, qint64 expected);
    void uploadFinished(const QRXResult<GoogleRESTReply> &reply);
    void timeout();
    void stopTimer();
    bool claimOutcome();
    void reportCancelled();
    void reportFailed(const QRXError &error);

    GoogleRESTTicketPtr m_uploadFileTicket;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProfilePtr m_profile;
    std::shared_ptr<YouTubeProfile> m_youTubeProfile;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXAuthDelegatePtr m_authDelegate;
    double m_progressAmount = 0;
    std::unique_ptr<QTimer> m_shareTimeout;
    std::shared_ptr<YouTubeChannelStatusQuery> m_channelStatusQuery;
    std::unique_ptr<YouTubeShareWindowController> m_shareWindowController;
    bool m_reported = false;
};

} // namespace qrx
