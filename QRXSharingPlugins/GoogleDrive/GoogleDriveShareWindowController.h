#pragma once

#include "GoogleDriveUploadInfo.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>

#include <QObject>

#include <memory>

#include <QDialog>

namespace Ui {
class GoogleDriveShareWindowController;
}

namespace qrx {

class GoogleDriveProfile;

// The per-share options window: the account, the editable file name (the upload info's title),
// the destination folder with a Browse button and the ask-again checkbox; Upload or Cancel. It
// runs as the application's modal window: runModal() answers 1 for Upload and 0 for Cancel (also
// when the window is closed another way). Main thread.
class GoogleDriveShareWindowController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shareButtonEnabled READ shareButtonEnabled NOTIFY shareButtonEnabledChanged)

public:
    GoogleDriveShareWindowController(const QString &windowName, GoogleDriveUploadInfoPtr uploadInfo,
                                     std::shared_ptr<GoogleDriveProfile> profile, QString folderName);
    ~GoogleDriveShareWindowController() override;

    int runModal();

    // The trimmed file title is not empty.
    bool shareButtonEnabled() const;
    void tickleShareButtonState();
    // The profile's default folder is unset, empty or "bad".
    bool folderNilOrBad() const;

    void updateForFolderID(const QString &folderID, const QString &folderName);
    void attemptSwitchToRootID();

    QDialog *window() const { return m_window; }
    Ui::GoogleDriveShareWindowController &ui() { return *m_ui; }
    GoogleDriveUploadInfoPtr info() const { return m_info; }

public Q_SLOTS:
    void shareToDrive();
    void cancel();
    void browse();

Q_SIGNALS:
    void shareButtonEnabledChanged(bool enabled);

private:
    void windowDidLoad();
    void alertUserToPickFolder();
    void closeWindowWithResult(int result);

    std::unique_ptr<Ui::GoogleDriveShareWindowController> m_ui;
    GoogleDriveUploadInfoPtr m_info;
    std::shared_ptr<GoogleDriveProfile> m_profile;
    QString m_folderName;
    bool m_closing = false;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
