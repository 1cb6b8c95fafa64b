#pragma once

#include "BoxAPI.h"
#include "BoxShareWindowDelegate.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qrx {

class BoxProfile;
class BoxShareWindowController;
class HTTPUploadTask;

// One share of one capture to Box. With the host's authentication delegate it checks that the
// service can be reached, has the user sign in when needed and refreshes a token that is about
// to expire; on both roads it asks before sharing when the profile wants that, uploads the file,
// reports progress (0.01 at once, then every 0.1 s) and ends with one outcome: success (the link
// on the clipboard and in the capture info), failure, or cancellation. Main thread.
class BoxShareHandler : public QRXSharingShareHandlerProtocol,
                        public QRXSharingShareWithAuthDelegateProtocol,
                        public QRXSharingCancelShareProtocol,
                        public BoxShareWindowDelegate,
                        public std::enable_shared_from_this<BoxShareHandler>
{
    QRX_OBJECT(BoxShareHandler)

public:
    BoxShareHandler();
    ~BoxShareHandler() override;

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    void windowSharePressed() override;
    void windowCancelPressed() override;

    // The window of this share while it exists.
    BoxShareWindowController *shareWindowController() const { return m_shareWindowController.get(); }

    static QRXError offlineError();

private:
    // Whether the service's API host can be reached (HTTPReachability); asked once at the start of
    // a share with an authentication delegate.
    bool isNetworkOnline() const;
    void handleAuthCallback(const std::optional<QVariantMap> &userInfo, const std::optional<QRXError> &error,
                            const QRXAuthDelegatePtr &authDelegate);
    void showShareWindowIfNeeded();
    void startUpload(const std::optional<QString> &filename);
    void beginUploadPolling();
    void pollUploadProgress();
    void uploadFinished(const BoxAPI::UploadResult &result);
    static void copyToPasteboard(const QString &text);
    // Every share ends with exactly one outcome: the first report wins.
    bool claimOutcome();
    void reportFailure(const std::optional<QRXError> &error);
    void reportCancelled();

    std::unique_ptr<BoxShareWindowController> m_shareWindowController;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProfilePtr m_profile;
    std::shared_ptr<BoxProfile> m_boxProfile;
    std::shared_ptr<HTTPUploadTask> m_uploadTask;
    std::unique_ptr<QTimer> m_timer;
    bool m_wasCanceled = false;
    bool m_reported = false;
};

} // namespace qrx
