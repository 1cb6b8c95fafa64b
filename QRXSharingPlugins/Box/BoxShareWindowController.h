#pragma once

#include "BoxShareWindowDelegate.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QObject>

#include <memory>

#include <QDialog>

namespace Ui {
class BoxShareWindowController;
}

namespace qrx {

class BoxBrowseWindowController;
class BoxProfile;

// The ask-before-share window: the file name the upload will use, the destination folder and the
// ask-again check box; share, cancel, or browse for another folder. Its decision reaches the
// delegate once. Main thread.
class BoxShareWindowController : public QObject, public BoxFolderSelectionProtocol
{
    Q_OBJECT

public:
    BoxShareWindowController();
    ~BoxShareWindowController() override;

    std::shared_ptr<BoxProfile> profile() const { return m_profile; }
    void setProfile(const std::shared_ptr<BoxProfile> &profile) { m_profile = profile; }
    QRXCaptureInfoPtr captureInfo() const { return m_captureInfo; }
    void setCaptureInfo(const QRXCaptureInfoPtr &captureInfo) { m_captureInfo = captureInfo; }
    void setDelegate(const std::weak_ptr<BoxShareWindowDelegate> &delegate) { m_delegate = delegate; }

    // Fills the window and shows it as a free window above others, centred on the screen (never as
    // a sheet, even when the host offers a window for one).
    void showWindow();
    QDialog *window() const { return m_window; }
    Ui::BoxShareWindowController &ui() { return *m_ui; }
    BoxBrowseWindowController *browseWindowController() const { return m_browseWindowController.get(); }

    void profileFolderChanged() override;

public Q_SLOTS:
    void share();
    void cancel();
    void browse();

private:
    void refreshView();

    std::unique_ptr<Ui::BoxShareWindowController> m_ui;
    std::shared_ptr<BoxProfile> m_profile;
    QRXCaptureInfoPtr m_captureInfo;
    std::weak_ptr<BoxShareWindowDelegate> m_delegate;
    std::unique_ptr<BoxBrowseWindowController> m_browseWindowController;
    bool m_decided = false;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
