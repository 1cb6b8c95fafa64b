/*
 * Declares the settings pane that sits between the host, which supplies the profile and the
 * sign-in delegate, and the profile, which reports its conversations back through
 * ChannelLoadDelegate. The pane keeps a copy of that list for its dropdown and writes the user's
 * choice straight to the profile.
 */
#pragma once

#include "ChannelLoadDelegate.h"
#include "SlackChannel.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace Ui {
// Only declared here, so the destructor has to be defined where the full type is known: m_ui
// cannot delete an incomplete type.
class SlackProfileViewController;
}

namespace qrx {

class SlackProfile;

// The Slack output's settings: the signed-in account and workspace, Sign In / Sign Out, and the
// destination's default conversation. Main thread only.
class SlackProfileViewController : public QObject,
                                   public QRXSharingProfileViewControllerProtocol,
                                   public ChannelLoadDelegate
{
    Q_OBJECT
    QRX_OBJECT(SlackProfileViewController)

public:
    // Without a delegate the pane shows the profile, but signIn() returns at once until
    // setAuthDelegate() supplies one.
    explicit SlackProfileViewController(const QRXProfilePtr &profile);
    SlackProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~SlackProfileViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate; }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    Ui::SlackProfileViewController &ui() { return *m_ui; }

    void channelsListDidUpdate() override;

public Q_SLOTS:
    void signInPressed();
    void channelSelected();

private:
    void updateSignInButtonStatus();
    void refreshView();
    void reloadChannels();
    void signIn();
    void detachFromProfile();

    std::unique_ptr<Ui::SlackProfileViewController> m_ui;
    QRXProfilePtr m_profile;
    // The same object as m_profile, or null when that is not a Slack profile; the methods test it
    // before use.
    std::shared_ptr<SlackProfile> m_slackProfile;
    QRXAuthDelegatePtr m_authDelegate;
    // A snapshot, replaced by refreshView() and channelsListDidUpdate(), though its entries are
    // shared with the profile.
    SlackChannelList m_currentChannels;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
