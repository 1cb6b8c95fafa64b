#pragma once

#include <QRXSharing/Google/GoogleAccountViewController.h>
#include <QRXSharing/Google/GoogleAuthorization.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <memory>

namespace Ui {
class GoogleDriveProfileView;
}

namespace qrx {

class GoogleDriveProfile;

// The settings of a Google Drive destination: a menu of the accounts signed in on this machine
// (its last item, "Add Account…", starts a sign-in), the sign-in button, the account's e-mail
// address, the default folder with a Browse button, and whether to show the options window. It
// keeps the default folder valid: a folder that is gone is replaced by the root, without an
// alert. Main thread.
class GoogleDriveViewController : public GoogleAccountViewController
{
    Q_OBJECT
    QRX_OBJECT(GoogleDriveViewController)

public:
    GoogleDriveViewController();
    explicit GoogleDriveViewController(const QRXProfilePtr &profile);
    GoogleDriveViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~GoogleDriveViewController() override;

    void setProfile(const QRXProfilePtr &profile) override;

    static QString signinString();
    static QString signoutString();

    bool authorized() const { return m_authorized; }
    std::shared_ptr<GoogleDriveProfile> driveProfile() const { return m_profile; }
    Ui::GoogleDriveProfileView &ui() { return *m_ui; }
    // The authorization of each account item, in menu order (the fixed last item has none).
    const QList<GoogleAuthorizationPtr> &accountItems() const { return m_accountItems; }

    // Each valid account of the account list once, in order; the list is written back cleaned.
    static QList<GoogleAuthorizationPtr> getAccountsFromKeychain();

public Q_SLOTS:
    void authorize();
    void browse();
    void askForFilenameCheckboxSwitched();
    void changeAccount(int index);
    void changeUser();

protected:
    std::shared_ptr<GoogleAccountProfile> accountProfile() const override;
    void signInFailed() override;
    // The host hears of the sign-in at once.
    void signInSucceeded() override;
    // Adds the account to the list and the menu, stores its authorization and finds its folder.
    void afterSignIn() override;

private:
    void unauthorizeProfile();
    void updateUIForCurrentProfile();
    void updateUIForDefaultFolder();
    void startDefaultFolderIDValidation();
    void setAccounts(const QList<GoogleAuthorizationPtr> &accounts);
    int createMenuItemForAccount(const GoogleAuthorizationPtr &account);
    void updateAccountsDropDown(const GoogleAuthorizationPtr &account);
    void setAuthorizer(const GoogleAuthorizationPtr &account);
    void selectAccountItem(int index);

    std::unique_ptr<Ui::GoogleDriveProfileView> m_ui;
    std::shared_ptr<GoogleDriveProfile> m_profile;
    QList<GoogleAuthorizationPtr> m_accountItems;
    bool m_authorized = false;
    bool m_updatingMenu = false;
};

} // namespace qrx
