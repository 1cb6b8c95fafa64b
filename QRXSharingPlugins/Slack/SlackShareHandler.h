#pragma once

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

class SlackProfile;
class SlackShareWindowController;

// One share to Slack: checks that the service can be reached and that the profile is signed in
// (asking the host to sign in when it is not), then opens the share window, which uploads and
// reports the outcome. Main thread only.
class SlackShareHandler : public QRXSharingShareHandlerProtocol,
                          public QRXSharingShareWithAuthDelegateProtocol,
                          public QRXSharingCancelShareProtocol,
                          public std::enable_shared_from_this<SlackShareHandler>
{
    QRX_OBJECT(SlackShareHandler)

public:
    SlackShareHandler();
    ~SlackShareHandler() override;

    // Opens the window when the profile has a token; otherwise fails without an error.
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) override;
    void cancelShare() override;

    // The window of the current share, or null.
    SlackShareWindowController *shareWindowController() const { return m_shareWindowController.get(); }

    // Whether the service's host can be reached (HTTPReachability).
    static bool isNetworkOnline();

    // "Unable to share to Slack" / "Please check your network connection and try again."
    static QRXError offlineError();

private:
    void showShareWindow(const std::shared_ptr<SlackProfile> &profile, const QRXCaptureInfoPtr &captureInfo,
                         const QRXProgressDelegatePtr &progressDelegate);

    std::unique_ptr<SlackShareWindowController> m_shareWindowController;
};

} // namespace qrx
