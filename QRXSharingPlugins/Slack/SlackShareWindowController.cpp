/*
 * Drives the window of one share, from picking a conversation to the final report. The window
 * first shows the channels the profile already knows, then refreshes when the profile announces a
 * newer list; the chosen channel is kept in the profile, and the upload reads it back from there.
 * Share closes the window but the controller lives on, polling the upload task with a timer until
 * the response arrives. One flag separates a close made by the buttons from a close by the user,
 * so that a cancellation is reported once.
 */
#include "SlackShareWindowController.h"

#include "SlackAPI.h"
#include "SlackProfile.h"
#include "SlackStrings.h"
#include <QRXSharing/HTTP/HTTPUploadTask.h>
#include "ui_SlackShareWindowController.h"

#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>

namespace qrx {

// Sets only the fixed captions and the connections. Whatever depends on the profile is filled in
// by populateView, once the window is shown.
SlackShareWindowController::SlackShareWindowController(std::shared_ptr<SlackProfile> profile,
                                                       QRXCaptureInfoPtr captureInfo,
                                                       QRXProgressDelegatePtr progressDelegate)
    : m_ui(std::make_unique<Ui::SlackShareWindowController>())
    , m_profile(std::move(profile))
    , m_captureInfo(std::move(captureInfo))
    , m_progressDelegate(std::move(progressDelegate))
    , m_window(new QWidget)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(slack::tr("Slack"));
    m_ui->accountCaption->setText(slack::tr("Account:"));
    m_ui->workspaceCaption->setText(slack::tr("Workspace:"));
    m_ui->shareToCaption->setText(slack::tr("Share to:"));
    m_ui->messageCaption->setText(slack::tr("Comment:"));
    m_ui->cancelButton->setText(slack::tr("Cancel"));
    m_ui->shareButton->setText(slack::tr("Share"));
    connect(m_ui->shareButton, &QPushButton::clicked, this, &SlackShareWindowController::share);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &SlackShareWindowController::cancel);
    connect(m_ui->channelDropdown, &ChannelPopupButton::activated, this, &SlackShareWindowController::channelSelected);
    m_window->installEventFilter(this);
}

SlackShareWindowController::~SlackShareWindowController()
{
    // Another window on the same profile may have registered itself since, and its registration
    // must stay.
    if (m_profile && m_profile->channelLoadDelegate() == this)
        m_profile->setChannelLoadDelegate(nullptr);
    stopTimer();
    // The window is destroyed only after this body has run, so the filter comes off first and a
    // close during teardown is not taken for a cancellation.
    if (m_window)
        m_window->removeEventFilter(this);
}

void SlackShareWindowController::showWindow()
{
    // Never a sheet: a free window above the others.
    QRXSharingWindowPresenter::present(m_window, nullptr);
    populateView();
}

void SlackShareWindowController::populateView()
{
    if (!m_profile)
        return;
    m_ui->emailLabel->setText(m_profile->userAccount());
    m_ui->workspaceLabel->setText(m_profile->workspaceName());
    // The channels known so far are shown at once, so the list need not stay empty while
    // loadChannels works.
    m_currentChannels = m_profile->channels();
    reloadChannels();
    // Registered before loading starts, or an update announced during loadChannels would be
    // missed.
    m_profile->setChannelLoadDelegate(this);
    m_profile->loadChannels();
}

void SlackShareWindowController::reloadChannels()
{
    // The items go in before the selection, which has to find its channel among them.
    m_ui->channelDropdown->setChannels(m_currentChannels);
    if (!m_profile)
        return;
    // A stored choice survives a reload. Without one the first channel becomes the choice: for a
    // list with the ids A and B, A is stored. An empty list stores none, so the next reload tries
    // again.
    if (const auto selected = m_profile->selectedChannel())
        m_ui->channelDropdown->selectChannel(*selected);
    else
        m_profile->setSelectedChannel(m_currentChannels.isEmpty() ? std::nullopt
                                                                  : std::optional(m_currentChannels.first()->channelId()));
}

void SlackShareWindowController::channelsListDidUpdate()
{
    if (!m_profile)
        return;
    // The list is taken now and the dropdown is refreshed later on the main queue. After two quick
    // updates both refreshes show the newer list.
    m_currentChannels = m_profile->channels();
    // Turns null if the controller is destroyed before the queued refresh runs.
    QPointer<SlackShareWindowController> self(this);
    QRXMainQueue::async([self] {
        if (self)
            self->reloadChannels();
    });
}

void SlackShareWindowController::channelSelected()
{
    if (!m_profile)
        return;
    const SlackChannelPtr channel = m_ui->channelDropdown->selectedChannel();
    // A dropdown with nothing selected clears the stored choice, and startUpload then ends in a
    // failure.
    m_profile->setSelectedChannel(channel ? std::optional(channel->channelId()) : std::nullopt);
}

void SlackShareWindowController::share()
{
    // Must be set before close(), or eventFilter would report a cancellation for a share that is
    // being uploaded.
    m_ignoreWindowCloseNotification = true;
    startUpload();
    if (m_window)
        m_window->close();
}

void SlackShareWindowController::cancel()
{
    // Set before close() as well: the cancellation is sent here, and eventFilter would otherwise
    // send a second one.
    m_ignoreWindowCloseNotification = true;
    sendCancelMessage();
    if (m_window)
        m_window->close();
}

bool SlackShareWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_ignoreWindowCloseNotification) {
        // Closed by its close box: the share is cancelled once.
        m_ignoreWindowCloseNotification = true;
        sendCancelMessage();
    }
    // The event is passed on in every case, so the window still closes as usual.
    return QObject::eventFilter(watched, event);
}

void SlackShareWindowController::sendCancelMessage()
{
    if (m_profile && m_captureInfo && m_progressDelegate)
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

void SlackShareWindowController::startUpload()
{
    const std::optional<QString> token = m_profile ? m_profile->authToken() : std::nullopt;
    const std::optional<QString> channelId = m_profile ? m_profile->selectedChannel() : std::nullopt;
    const QUrl file = m_captureInfo ? m_captureInfo->fileURL() : QUrl();
    // Sending needs a token, a channel and a file. A missing profile or capture shows up here too,
    // as an empty token or an empty URL.
    if (!token || !channelId || file.isEmpty()) {
        // Nothing to send to: the share still ends, with a failure.
        if (m_progressDelegate)
            m_progressDelegate->shareFailedForProfile(
                m_profile, m_captureInfo,
                QRXError::withDescription(QString::fromLatin1(slack::kErrorDomain), -1,
                                          slack::tr("Unable to share to Slack")));
        return;
    }
    const QString comment = m_ui->messageField->text();
    // A first small step of 1 percent, so the host hears of progress before the first poll 100 ms
    // later.
    if (m_progressDelegate)
        m_progressDelegate->shareUpdateProgress(0.01f, m_profile, m_captureInfo, 0, 0);

    // The response may come after the controller is gone; the pointer is then null and the result
    // is dropped.
    QPointer<SlackShareWindowController> self(this);
    m_uploadTask = SlackAPI::uploadFile(*token, *channelId, comment, file,
                                        [self](SlackAPI::UploadResult result) {
                                            if (self)
                                                self->uploadResponse(result);
                                        });
    // Without a task there is no progress to poll, so no timer is started.
    if (!m_uploadTask)
        return;
    auto *timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &SlackShareWindowController::pollUploadProgress);
    timer->start();
    m_timer = timer;
}

void SlackShareWindowController::pollUploadProgress()
{
    if (m_profile && m_uploadTask && m_progressDelegate)
        m_progressDelegate->shareUpdateProgress(float(m_uploadTask->fractionCompleted()), m_profile, m_captureInfo, 0, 0);
}

void SlackShareWindowController::stopTimer()
{
    if (m_timer) {
        m_timer->stop();
        // m_timer is a QPointer and becomes null with this delete, so a later call, such as the
        // one from the destructor after uploadResponse, does nothing.
        delete m_timer;
    }
}

void SlackShareWindowController::uploadResponse(const SlackAPI::UploadResult &result)
{
    // Stopped before the outcome is reported, so that no progress report follows it.
    stopTimer();
    if (!m_progressDelegate)
        return;
    // The cancel flag is looked at only for failures: an upload that finished before the cancel
    // took effect is still reported as a success.
    if (!result.ok()) {
        // A failure that ends an upload the host had cancelled is that cancellation.
        if (result.cancelled() || m_wasCanceled)
            m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
        else
            m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, result.error());
        return;
    }
    const QRXAttributedString message(slack::tr("The link to your capture is ready to be pasted"));
    // A link that is no URL still ends the share well, without the pasteboard.
    const QString &link = result.value();
    const QUrl url(link, QUrl::StrictMode);
    // The scheme is tested too, because a relative link such as "files/abc" counts as a valid QUrl
    // but is of no use when pasted.
    if (url.isValid() && !url.scheme().isEmpty()) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(link);
        if (m_captureInfo)
            m_captureInfo->setUploadURL(url);
    }
    m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo, message);
}

void SlackShareWindowController::cancelUpload()
{
    // Set first, so that an end reported from within cancel() already counts as a cancellation.
    m_wasCanceled = true;
    if (m_uploadTask)
        m_uploadTask->cancel();
}

} // namespace qrx
