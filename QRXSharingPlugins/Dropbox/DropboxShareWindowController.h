#pragma once

#include "DropboxShareWindowDelegate.h"
#include "DropboxUploadInfo.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QDialog>
#include <QObject>

#include <memory>

namespace Ui {
class DropboxShareWindowController;
}

namespace qrx {

class DropboxProfile;

// The per-share options window: the file name (edits the upload info), the destination folder
// with Browse, and whether to show the window again; Upload or Cancel reports to the delegate
// once. Main thread.
class DropboxShareWindowController : public QObject
{
    Q_OBJECT

public:
    DropboxShareWindowController(const QString &windowName, const std::shared_ptr<DropboxProfile> &profile,
                                 const std::shared_ptr<DropboxUploadInfo> &info);
    ~DropboxShareWindowController() override;

    void setDelegate(DropboxShareWindowDelegate *delegate) { m_delegate = delegate; }
    // Shows the window free-standing above others (level 8), centred, whatever the host offers for
    // sheets.
    void showWindow();
    QDialog *window() const { return m_window; }
    Ui::DropboxShareWindowController &ui() { return *m_ui; }
    std::shared_ptr<DropboxUploadInfo> info() const { return m_info; }

    // The file name holds more than spaces and tabs.
    bool shareButtonEnabled() const;
    void closeWindowWithResult(int result);

Q_SIGNALS:
    void shareButtonEnabledChanged(bool enabled);

public Q_SLOTS:
    void shareToDropbox();
    void cancel();
    void browse();

private:
    void windowDidLoad();
    void showFolder(const std::optional<QString> &path);

    std::unique_ptr<Ui::DropboxShareWindowController> m_ui;
    std::shared_ptr<DropboxProfile> m_profile;
    std::shared_ptr<DropboxUploadInfo> m_info;
    DropboxShareWindowDelegate *m_delegate = nullptr;
    bool m_closed = false;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
