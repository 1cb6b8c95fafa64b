#pragma once

#include "PanoptoProfileStatusDelegate.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <QWidget>

namespace Ui {
class PanoptoShareWindow;
}

namespace qrx {

class PanoptoProfile;
class PanoptoProfileViewController;

// The Panopto share window: title, description, the sign-in panel, Share and Cancel. Share starts
// the publish and closes the window; the publish's progress and outcome go to the host's progress
// delegate. The publish keeps the controller alive until its outcome has been reported.
class PanoptoShareWindowController : public QObject,
                                     public PanoptoProfileStatusDelegate,
                                     public std::enable_shared_from_this<PanoptoShareWindowController>
{
    Q_OBJECT

public:
    enum class ErrorType { titleRequired, titleTooLong, descriptionTooLong, fileNotFound };

    static constexpr qsizetype maxTitleCharCount = 128;
    static constexpr qsizetype maxDescriptionCharCount = 5000;

    PanoptoShareWindowController();
    ~PanoptoShareWindowController() override;

    // The message an error line shows.
    static QString message(ErrorType error);

    void setProfile(const std::shared_ptr<PanoptoProfile> &profile) { m_profile = profile; }
    void setCaptureInfo(const QRXCaptureInfoPtr &captureInfo) { m_captureInfo = captureInfo; }
    void setProgressDelegate(const QRXProgressDelegatePtr &delegate) { m_progressDelegate = delegate; }

    QWidget *window() const { return m_window; }
    Ui::PanoptoShareWindow &ui() { return *m_ui; }
    PanoptoProfileViewController *loginVC() const { return m_loginVC.get(); }

    // Embeds the sign-in panel and fills in the title.
    void windowDidLoad();
    // As a sheet on the host's window, or as a free window on top.
    void showWindow();

    void loadLoginView();
    void populateView();
    void updateError(std::optional<ErrorType> error);

    void loginStatusChanged(bool loggedIn) override;

public Q_SLOTS:
    void share();
    void cancel();
    // Removes "<", ">" and "&" from an edited field and warns about over-long texts.
    void controlTextDidChange(QObject *field);

private:
    std::unique_ptr<Ui::PanoptoShareWindow> m_ui;
    std::unique_ptr<PanoptoProfileViewController> m_loginVC;
    std::shared_ptr<PanoptoProfile> m_profile;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXOwnedWidget<QWidget> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
