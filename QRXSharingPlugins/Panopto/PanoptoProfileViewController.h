#pragma once

#include "PanoptoProfileStatusDelegate.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>

#include <memory>

namespace Ui {
class PanoptoProfileViewController;
}

namespace qrx {

// The Panopto sign-in panel: a "Sign In..." / "Sign Out" button and the signed-in user's name.
// The account is PanoptoAPI::shared()'s; the panel shows it when the view is made, after a
// sign-out and when the host's sign-in callback arrives. Main thread only, except the callback.
class PanoptoProfileViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(PanoptoProfileViewController)

public:
    // The profile is not kept: set one (and an authentication delegate) before signing in.
    explicit PanoptoProfileViewController(const QRXProfilePtr &profile);
    PanoptoProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~PanoptoProfileViewController() override;

    QWidget *prefsView() override;
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override { m_profile = profile; }
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate; }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    // Held weakly.
    std::weak_ptr<PanoptoProfileStatusDelegate> statusDelegate() const { return m_statusDelegate; }
    void setStatusDelegate(std::weak_ptr<PanoptoProfileStatusDelegate> delegate) { m_statusDelegate = std::move(delegate); }

    Ui::PanoptoProfileViewController &ui() { return *m_ui; }

    // Shows the account on a later turn of the main queue.
    void updateUI();

public Q_SLOTS:
    // Signs out at once when an account is stored; otherwise asks the host to sign in.
    void signInPressed();

private:
    void signIn();

    std::unique_ptr<Ui::PanoptoProfileViewController> m_ui;
    QRXProfilePtr m_profile;
    QRXAuthDelegatePtr m_authDelegate;
    std::weak_ptr<PanoptoProfileStatusDelegate> m_statusDelegate;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
