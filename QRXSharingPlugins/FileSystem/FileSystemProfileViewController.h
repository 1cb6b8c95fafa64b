#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>

#include <memory>

class QAbstractButton;
class QButtonGroup;
#include <QFileDialog>

namespace Ui {
class FileSystemProfileViewController;
}

namespace qrx {

class FileSystemProfile;

// The save-to-folder output's settings: how files are named and which folder they go to.
class FileSystemProfileViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(FileSystemProfileViewController)

public:
    explicit FileSystemProfileViewController(const QRXProfilePtr &profile);
    ~FileSystemProfileViewController() override;

    QWidget *prefsView() override;
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    // The edited profile, with the name and folder fields copied into it.
    QRXProfilePtr profile() override;
    void setProfile(const QRXProfilePtr &profile) override;

    Ui::FileSystemProfileViewController &ui() { return *m_ui; }
    // The folder chooser while it is shown.
    QFileDialog *folderPanel() const { return m_folderPanel; }

public Q_SLOTS:
    void fileNameButtonPressed(QAbstractButton *sender);
    void folderButtonPressed(QAbstractButton *sender);
    void browseFolder();

private:
    void applyEnabling();

    std::unique_ptr<Ui::FileSystemProfileViewController> m_ui;
    QButtonGroup *m_fileNameGroup = nullptr;
    QButtonGroup *m_folderGroup = nullptr;
    std::shared_ptr<FileSystemProfile> m_fileSystemProfile;
    // Last, in this order: the folder panel goes first, then the view, while the members above are
    // still there.
    QRXOwnedWidget<QWidget> m_view;
    QRXOwnedWidget<QFileDialog> m_folderPanel;
};

} // namespace qrx
