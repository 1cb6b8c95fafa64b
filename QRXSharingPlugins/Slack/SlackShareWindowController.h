#pragma once

#include "ChannelLoadDelegate.h"
#include "SlackAPI.h"
#include "SlackChannel.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>



namespace Ui {
class SlackShareWindowController;
}

namespace qrx {

class SlackProfile;
class HTTPUploadTask;

// The window of one share: the account and workspace, the conversation to post to and an
// optional comment. Share starts the upload and reports progress every 0.1 seconds and then one
// outcome; Cancel or closing the window reports a cancellation. Main thread only.
class SlackShareWindowController : public QObject, public ChannelLoadDelegate
{
    Q_OBJECT

public:
    SlackShareWindowController(std::shared_ptr<SlackProfile> profile, QRXCaptureInfoPtr captureInfo,
                               QRXProgressDelegatePtr progressDelegate);
    ~SlackShareWindowController() override;

    // Shows the window free-standing above other windows, and fills it.
    void showWindow();
    QWidget *window() const { return m_window; }
    Ui::SlackShareWindowController &ui() { return *m_ui; }

    // The share was cancelled by the host: stops a running upload, whose end is then reported as a
    // cancellation.
    void cancelUpload();

    void channelsListDidUpdate() override;

public Q_SLOTS:
    void share();
    void cancel();
    void channelSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void populateView();
    void reloadChannels();
    void startUpload();
    void pollUploadProgress();
    void uploadResponse(const SlackAPI::UploadResult &result);
    void sendCancelMessage();
    void stopTimer();

    std::unique_ptr<Ui::SlackShareWindowController> m_ui;
    std::shared_ptr<SlackProfile> m_profile;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    SlackChannelList m_currentChannels;
    std::shared_ptr<HTTPUploadTask> m_uploadTask;
    QPointer<QTimer> m_timer;
    bool m_wasCanceled = false;
    bool m_ignoreWindowCloseNotification = false;
    QRXOwnedWidget<QWidget> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
