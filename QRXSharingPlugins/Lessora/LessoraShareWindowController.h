#pragma once

#include "LessoraModels.h"

#include <QRXSharing/Cloud/QRXStorage.h>
#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class LessoraShareWindowController;
}

namespace qrx {

class LessoraProfile;

// The share window of one Lessora share and the driver of its upload. The window lets the user
// set the title, the description and the destination; the driver looks up the platform instance
// at the destination, uploads the capture through the cloud account's storage (polled every 0.1
// seconds for progress), creates the media record, puts its link on the clipboard and reports
// one outcome. It also runs without its window being shown (quick share, share without user
// interface). Main thread only.
class LessoraShareWindowController : public QObject
{
    Q_OBJECT

public:
    static QString descriptionKey() { return QStringLiteral("description"); }
    static QString productKey() { return QStringLiteral("product"); }
    static QString productVersionKey() { return QStringLiteral("productVersion"); }

    LessoraShareWindowController(std::shared_ptr<LessoraProfile> profile, QRXCaptureInfoPtr captureInfo,
                                 QRXProgressDelegatePtr progressDelegate);
    ~LessoraShareWindowController() override;

    QWidget *window() const { return m_window; }
    Ui::LessoraShareWindowController &ui() { return *m_ui; }
    std::shared_ptr<LessoraProfile> profile() const { return m_profile; }
    std::optional<LessoraInstance> instance() const { return m_instance; }

    // Looks up the instance at the destination and starts the upload there.
    void share(const std::optional<QString> &destinationString);
    void share(const Location &selectedLocation);
    // Cancels the share (the host's cancellation): reports it and ends the window.
    void cancelUpload();

    // The hosting service's web application: where quick shares create their media record and
    // what their link starts with. The user default "LessoraQuickShareURL" replaces the built-in
    // address.
    static QUrl quickShareDestination();

public Q_SLOTS:
    void shareAction();
    void cancelAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void populateView();
    void startUpload();
    void beginUploadPolling();
    void pollUploadProgress();
    void uploadCompleted(bool success);
    void createMedia(const QUrl &baseURL);
    void sendCancelMessage();
    void endWindow();
    void stopTimer();

    void reportFailure(const std::optional<QRXError> &error);
    void reportSuccess(const QUrl &link);
    // Every share ends with exactly one outcome.
    bool claimOutcome();

    std::unique_ptr<Ui::LessoraShareWindowController> m_ui;
    std::shared_ptr<LessoraProfile> m_profile;
    std::optional<LessoraInstance> m_instance;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXStorageUploadPtr m_upload;
    QPointer<QTimer> m_uploadPollingTimer;
    bool m_wasCanceled = false;
    bool m_ignoreWindowCloseNotification = false;
    bool m_reported = false;
    QRXOwnedWidget<QWidget> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
