#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace Ui {
class DropboxViewController;
}

namespace qrx {

class DropboxProfile;

// The settings of a Dropbox destination: the sign-in/sign-out button and the account name, the
// default folder with a Browse button (enabled while signed in), and whether to show the options
// window before each upload. Sign-in opens the service's page in the browser and asks the host's
// authentication delegate to finish it. Main thread; the host's callback is moved there.
class DropboxViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(DropboxViewController)

public:
    explicit DropboxViewController(const QRXProfilePtr &profile);
    DropboxViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~DropboxViewController() override;

    static QString signinString();
    static QString signoutString();
    // The scopes the sign-in asks for, in order.
    static QStringList scopes();

    QWidget *prefsView() override { return m_view; }
    // The host's help book at the anchor "output".
    void showHelp() override;
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    Ui::DropboxViewController &ui() { return *m_ui; }

    void updateUI();
    void authCompleted();
    void getCurrentUsername();

public Q_SLOTS:
    void authorizePressed();
    void browseFolders();
    void askForFilenameCheckboxSwitched();

private:
    std::unique_ptr<Ui::DropboxViewController> m_ui;
    QRXProfilePtr m_profile;
    std::shared_ptr<DropboxProfile> m_dropboxProfile;
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

// The name shown for a folder's display path: its last component, "Dropbox" for "/", and an empty
// text when the path is unset.
QString dropboxFolderLabel(const std::optional<QString> &path);

} // namespace qrx
