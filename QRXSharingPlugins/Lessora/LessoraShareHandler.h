#pragma once

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <memory>
#include <optional>

namespace qrx {

class LessoraProfile;
class LessoraShareWindowController;

// One share to Lessora: checks the network, brings the profile's locations up to date, asks the
// host to sign in when the profile is not signed in, then hands the capture to the share window,
// shown for title, description and destination, or driven without a window (quick share, share
// without user interface). The window controller reports the rest of the share. Main thread only.
class LessoraShareHandler : public QRXSharingShareHandlerProtocol,
                            public QRXSharingShareWithoutUIProtocol,
                            public QRXSharingShareWithAuthDelegateProtocol,
                            public QRXSharingCancelShareProtocol,
                            public std::enable_shared_from_this<LessoraShareHandler>
{
    QRX_OBJECT(LessoraShareHandler)

public:
    LessoraShareHandler();
    ~LessoraShareHandler() override;

    // Opens the share window at once for a Lessora profile; otherwise fails without an error.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    // Shares to the profile's selected location without showing anything, with the existing
    // window controller when there is one.
    void shareCaptureWithoutUI(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                               const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    LessoraShareWindowController *shareWindowController() const { return m_shareWindowController.get(); }

    // Whether the platform's host can be reached (HTTPReachability). No platform address: offline.
    static bool isNetworkOnline();

    // "Unable to share" / "Please check your network connection and try again."
    static QRXError genericNetworkError();

private:
    // Ends the share with cloudServiceUnavailableError() when no cloud-account service is
    // installed; false when there is one.
    bool failedWithoutCloudService(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                                   const QRXProgressDelegatePtr &progressDelegate);
    void beginAuthenticatedSetup(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                                 const QRXProgressDelegatePtr &progressDelegate, const QRXAuthDelegatePtr &authDelegate);
    void refreshAndContinue(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                            const QRXProgressDelegatePtr &progressDelegate);
    void handleInitialSetup(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                            const QRXProgressDelegatePtr &progressDelegate, const std::optional<QRXError> &error);
    void showShareWindow(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                         const QRXProgressDelegatePtr &progressDelegate);
    void bypassShareWindow(const std::shared_ptr<LessoraProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                           const QRXProgressDelegatePtr &progressDelegate);

    std::unique_ptr<LessoraShareWindowController> m_shareWindowController;
};

} // namespace qrx
