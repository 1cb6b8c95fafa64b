#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;

namespace Ui {
class YouTubeProfileView;
}

namespace qrx {

class YouTubeChannelStatusQuery;
class YouTubeProfile;

// The settings of a YouTube destination: the sign-in button (its title follows buttonTitle()),
// the privacy choice and the checkbox for the options window. After a sign-in it checks that the
// account has a channel and signs an account without one out again, with an alert. Main thread.
class YouTubeViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(YouTubeViewController)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY buttonTitleChanged)

public:
    YouTubeViewController();
    explicit YouTubeViewController(const QRXProfilePtr &profile);
    YouTubeViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~YouTubeViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override;
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    // "Sign Out..." while the profile has an e-mail address, else "Sign In...".
    QString buttonTitle() const;
    void setButtonTitle(const QString &ignored);

    Ui::YouTubeProfileView &ui() { return *m_ui; }

public Q_SLOTS:
    void changeAccount();
    void changeShareAccess(QAbstractButton *sender);
    void changeDialogPref();

Q_SIGNALS:
    void buttonTitleChanged(const QString &title);

private:
    void updateUI();
    void signIn();
    void signOut();
    void doLinkCheckForCurrentProfile();
    void notifyOfAuthFlowError(const QRXError &error);
    void notifyOfAuthFlowSuccess();

    std::unique_ptr<Ui::YouTubeProfileView> m_ui;
    QPointer<QWidget> m_view;
    std::shared_ptr<YouTubeProfile> m_profile;
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    std::shared_ptr<YouTubeChannelStatusQuery> m_channelStatusQuery;
};

} // namespace qrx
