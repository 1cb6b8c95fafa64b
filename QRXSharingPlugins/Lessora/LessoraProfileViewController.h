#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>
#include <QRXSharing/Cloud/QRXAccount.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace Ui {
class LessoraProfileViewController;
}

namespace qrx {

class LessoraProfile;

// The Lessora output's settings: the cloud account's e-mail address, Sign In... / Sign Out, and
// the default destination among the profile's locations. Created with the host's sign-in delegate
// it follows the account's status, so a sign-in or sign-out made elsewhere shows at once, and
// refreshes the locations when the account becomes signed in. Main thread only; status changes
// arriving on other threads are handled on the main thread.
class LessoraProfileViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(LessoraProfileViewController)

public:
    explicit LessoraProfileViewController(const QRXProfilePtr &profile);
    LessoraProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~LessoraProfileViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    Ui::LessoraProfileViewController &ui() { return *m_ui; }

    // What a status change of the observed account does: 1 signs out, 2 refreshes the locations.
    void accountStatusChanged(quint32 newStatus);

public Q_SLOTS:
    void signInPressed();
    void destinationItemSelected(int index);

private:
    void viewDidLoad();
    void updateSignInButtonStatus();
    void signIn();
    void signOut();
    void clearView();
    void refreshView();
    void refreshLocations();
    void populateWithFollowUp();
    void adoptAccountAddress();

    std::unique_ptr<Ui::LessoraProfileViewController> m_ui;
    QRXProfilePtr m_profile;
    std::shared_ptr<LessoraProfile> m_lessoraProfile;
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    QRXAccountPtr m_observedAccount;
    quint64 m_observerId = 0;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
