#pragma once

#include "BoxShareWindowDelegate.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>

#include <memory>

namespace Ui {
class BoxProfileViewController;
}

namespace qrx {

class BoxBrowseWindowController;
class BoxProfile;

// The settings of a Box destination: the signed-in account with a sign-in/sign-out button, the
// destination folder with a browse button, and whether to ask before each upload. Sign-in runs
// through the host's authentication delegate. Main thread; the host's callback may come from any
// thread and is moved there.
class BoxProfileViewController : public QObject,
                                 public QRXSharingProfileViewControllerProtocol,
                                 public BoxFolderSelectionProtocol
{
    Q_OBJECT
    QRX_OBJECT(BoxProfileViewController)

public:
    explicit BoxProfileViewController(const QRXProfilePtr &profile);
    BoxProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~BoxProfileViewController() override;

    QWidget *prefsView() override;
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    void profileFolderChanged() override;

    Ui::BoxProfileViewController &ui() { return *m_ui; }
    BoxBrowseWindowController *browseWindowController() const { return m_browseWindowController.get(); }

public Q_SLOTS:
    void authorizePressed();
    void browsePressed();
    void askForFilenameCheckboxSwitched();

private:
    void refreshView();
    void updateAuthButtonText();
    void signIn();
    void handleAuthCallback(const std::optional<QVariantMap> &userInfo, const std::optional<QRXError> &error);

    std::unique_ptr<Ui::BoxProfileViewController> m_ui;
    QRXProfilePtr m_profile;
    std::shared_ptr<BoxProfile> m_boxProfile;
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    std::unique_ptr<BoxBrowseWindowController> m_browseWindowController;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
