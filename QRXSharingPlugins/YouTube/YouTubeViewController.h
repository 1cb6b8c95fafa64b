#pragma once

#include <QRXSharing/Google/GoogleAccountViewController.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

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
class YouTubeViewController : public GoogleAccountViewController
{
    Q_OBJECT
    QRX_OBJECT(YouTubeViewController)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY buttonTitleChanged)

public:
    YouTubeViewController();
    explicit YouTubeViewController(const QRXProfilePtr &profile);
    YouTubeViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~YouTubeViewController() override;

    void setProfile(const QRXProfilePtr &profile) override;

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

protected:
    std::shared_ptr<GoogleAccountProfile> accountProfile() const override;
    // Signs the profile out again.
    void signInFailed() override;
    // Checks the account's channel, then tells the host, without waiting for the check.
    void afterSignIn() override;

private:
    void updateUI();
    void signOut();
    void doLinkCheckForCurrentProfile();

    std::unique_ptr<Ui::YouTubeProfileView> m_ui;
    std::shared_ptr<YouTubeProfile> m_profile;
    std::shared_ptr<YouTubeChannelStatusQuery> m_channelStatusQuery;
};

} // namespace qrx
