/*
 * Keeps the settings widgets in step with a Drive profile and the accounts stored in the keychain.
 * A new profile, another account and a finished or failed sign-in all lead to
 * updateUIForCurrentProfile(), which rebuilds the menu, gives the authorization to the shared
 * uploader and has the default folder checked. Folder answers arrive in callbacks that give up
 * when the view is gone or shows another profile. m_accountItems runs parallel to the menu without
 * its last item, so both must change together.
 */
#include "GoogleDriveViewController.h"

#include "GoogleDriveAPIUploader.h"
#include "GoogleDriveProfile.h"
#include "GoogleDriveStrings.h"
#include "ui_GoogleDriveProfileView.h"

namespace qrx {

QRX_DEFINE_CLASS(GoogleDriveViewController)

GoogleDriveViewController::GoogleDriveViewController()
    : GoogleDriveViewController(GoogleDriveProfile::defaultProfile(), nullptr)
{
}

GoogleDriveViewController::GoogleDriveViewController(const QRXProfilePtr &profile)
    : GoogleDriveViewController(profile, nullptr)
{
}

GoogleDriveViewController::GoogleDriveViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate)
    : GoogleAccountViewController(authDelegate, SignedIn::withAuthorization)
    , m_ui(std::make_unique<Ui::GoogleDriveProfileView>())
{
    m_ui->setupUi(prefsView());
    m_ui->accountsLabel->setText(googledrive::tr("Accounts:"));
    m_ui->emailLabel->setText(googledrive::tr("Signed in as:"));
    m_ui->folderLabel->setText(googledrive::tr("Default folder:"));
    m_ui->browseButton->setText(googledrive::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(googledrive::tr("Show the options window before every upload"));
    // The last item comes from the form and stays last; the index arithmetic in this class relies
    // on it.
    m_ui->accountsDropDown->setItemText(m_ui->accountsDropDown->count() - 1, googledrive::tr("Add Account\u2026"));
    // Browse stays off until a folder lookup has answered.
    m_ui->browseButton->setEnabled(false);
    connect(m_ui->authorizeButton, &QPushButton::clicked, this, &GoogleDriveViewController::authorize);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &GoogleDriveViewController::browse);
    // clicked, unlike toggled, is not emitted by setChecked(), so showing a profile's preference
    // does not write it back.
    connect(m_ui->askForFilenameCheckbox, &QCheckBox::clicked, this,
            &GoogleDriveViewController::askForFilenameCheckboxSwitched);
    // activated reports the user's choices only. The setCurrentIndex() in selectAccountItem()
    // therefore does not start an account change.
    connect(m_ui->accountsDropDown, &QComboBox::activated, this, [this](int index) {
        // With two accounts count() is 3: index 2 starts a sign-in, while 0 and 1 select an
        // account.
        if (index == m_ui->accountsDropDown->count() - 1)
            changeUser();
        else
            changeAccount(index);
    });
    // Needs the finished widgets, since it fills them from the profile.
    setProfile(profile);
}

GoogleDriveViewController::~GoogleDriveViewController() = default;

QString GoogleDriveViewController::signinString()
{
    return googledrive::tr("Sign In...");
}

QString GoogleDriveViewController::signoutString()
{
    return googledrive::tr("Sign Out");
}

std::shared_ptr<GoogleAccountProfile> GoogleDriveViewController::accountProfile() const
{
    return m_profile;
}

void GoogleDriveViewController::setProfile(const QRXProfilePtr &profile)
{
    // A null profile, or one of another type, leaves m_profile null and the widgets untouched.
    m_profile = std::dynamic_pointer_cast<GoogleDriveProfile>(profile);
    if (!m_profile)
        return;
    // The authorization is fetched from the keychain under a name derived from the address,
    // replacing the one the profile held.
    if (const std::optional<QString> email = m_profile->userEmail())
        m_profile->setAuthToken(GoogleDriveProfile::authTokenFromKeychainForName(GoogleDriveProfile::keychainNameForEmail(*email)));
    updateUIForCurrentProfile();
}

void GoogleDriveViewController::updateUIForCurrentProfile()
{
    if (!m_profile)
        return;
    m_ui->askForFilenameCheckbox->setChecked(m_profile->openDialogPref());
    const QList<GoogleAuthorizationPtr> accounts = getAccountsFromKeychain();
    if (!accounts.isEmpty())
        setAccounts(accounts);
    const GoogleAuthorizationPtr authorization = m_profile->authToken();
    if (authorization && authorization->isAuthorized()) {
        m_ui->userEmail->setText(m_profile->userEmail().value_or(QString()));
        m_authorized = true;
        m_ui->authorizeButton->setText(signoutString());
        // The uploader gets the authorization before the validation below sends its request
        // through it.
        GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(authorization);
        // The root stands in for a missing folder, so that the validation has an id to ask about.
        if (m_profile->folderIDIsInvalid())
            m_profile->setDefaultFolderID(QLatin1String(GoogleDriveAPIUploader::rootFolderID));
        startDefaultFolderIDValidation();
        return;
    }
    m_ui->userEmail->clear();
    m_ui->folderNameField->clear();
    m_authorized = false;
    m_ui->authorizeButton->setText(signinString());
    m_ui->browseButton->setEnabled(false);
}

// Asks whether the default folder still exists and falls back to the root when it does not. For
// example, folder A fails, the root is stored and asked about in turn; if that request fails too,
// the error branch stops there.
void GoogleDriveViewController::startDefaultFolderIDValidation()
{
    QPointer<GoogleDriveViewController> self(this);
    // Captured to recognise a late answer: after a switch of profile it would otherwise put the
    // old profile's folder name on show.
    std::shared_ptr<GoogleDriveProfile> profile = m_profile;
    GoogleDriveAPIUploader::sharedUploader().doesFolderIDExist(
        profile->defaultFolderID(), [self, profile](std::optional<QString> id, QString name, std::optional<QRXError> error) {
            if (!self || self->m_profile != profile)
                return;
            const QString root = QLatin1String(GoogleDriveAPIUploader::rootFolderID);
            if (error) {
                // An error for the root itself is not retried, or a lost connection would repeat
                // the request endlessly.
                if (profile->defaultFolderID() != root) {
                    profile->setDefaultFolderID(root);
                    self->startDefaultFolderIDValidation();
                }
            } else {
                // The answered id is stored first because folderIDIsInvalid() judges the profile's
                // own value.
                profile->setDefaultFolderID(id);
                if (profile->folderIDIsInvalid()) {
                    profile->setDefaultFolderID(root);
                    self->startDefaultFolderIDValidation();
                    self->m_ui->folderNameField->clear();
                } else {
                    self->m_ui->folderNameField->setText(name);
                }
            }
            // Reached after errors too, so the user can choose another folder when the lookup
            // failed.
            self->m_ui->browseButton->setEnabled(true);
        });
}

void GoogleDriveViewController::updateUIForDefaultFolder()
{
    QPointer<GoogleDriveViewController> self(this);
    std::shared_ptr<GoogleDriveProfile> profile = m_profile;
    GoogleDriveAPIUploader::sharedUploader().findVelmarineFolderWithAuth(
        profile->authToken(), [self, profile](std::optional<QString> id, QString name, std::optional<QRXError> error) {
            if (!self || self->m_profile != profile)
                return;
            if (!error) {
                // A folder already set wins over the one found. The name shown here is
                // provisional: the validation begun by updateUIForCurrentProfile() sets it again.
                if (profile->folderIDIsInvalid())
                    profile->setDefaultFolderID(id);
                self->m_ui->folderNameField->setText(name);
                self->m_ui->browseButton->setEnabled(true);
            }
            // Also runs after an error, since the menu and the sign-in state must be refreshed
            // either way.
            self->updateUIForCurrentProfile();
        });
}

void GoogleDriveViewController::authorize()
{
    // The flag is set together with the button's label in updateUIForCurrentProfile(), so the
    // click does what the label says.
    if (m_authorized)
        unauthorizeProfile();
    else
        signInThroughHost();
}

void GoogleDriveViewController::changeUser()
{
    signInThroughHost();
}

void GoogleDriveViewController::signInFailed()
{
    // "Add Account…" is still the chosen item after a failed attempt; rebuilding the menu selects
    // the profile's account again if it is listed.
    updateUIForCurrentProfile();
}

void GoogleDriveViewController::signInSucceeded()
{
    notifyOfAuthFlowSuccess();
}

void GoogleDriveViewController::afterSignIn()
{
    const QString name = GoogleDriveProfile::keychainNameForEmail(m_profile->userEmail().value_or(QString()));
    QStringList names = GoogleDriveProfile::accountList();
    names.append(name);
    // The name may now be listed twice: a, b and a new sign-in to a give a, b, a.
    // getAccountsFromKeychain() reduces that to a, b at its next run.
    GoogleDriveProfile::setAccountList(names);
    updateAccountsDropDown(m_profile->authToken());
    // Must happen before the folder lookup, which ends in a rebuild of the menu: names without a
    // stored authorization are struck from the list there.
    if (const GoogleAuthorizationPtr authorization = m_profile->authToken())
        authorization->storeInKeychain(name);
    updateUIForDefaultFolder();
}

void GoogleDriveViewController::unauthorizeProfile()
{
    QComboBox *menu = m_ui->accountsDropDown;
    const QString selected = menu->currentText();
    m_profile->signOut();
    // Removed by hand because updateUIForCurrentProfile() leaves the menu alone when the keychain
    // yields no accounts; the last one signed out would otherwise stay visible. The bound spares
    // "Add Account…".
    for (int index = 0; index < menu->count() - 1; ++index) {
        if (menu->itemText(index) == selected) {
            menu->removeItem(index);
            // The same index goes from both lists, or later choices would pick a neighbour's
            // authorization.
            m_accountItems.removeAt(index);
            break;
        }
    }
    updateUIForCurrentProfile();
}

void GoogleDriveViewController::browse()
{
    if (const std::optional<GoogleDriveFolder> folder =
            GoogleDriveAPIUploader::sharedUploader().showFolderBrowserWithProfile(m_profile, prefsView())) {
        // Skipped when the browser returns no folder, which keeps the former default.
        m_profile->setDefaultFolderID(folder->id);
        m_ui->folderNameField->setText(folder->name);
    }
}

void GoogleDriveViewController::askForFilenameCheckboxSwitched()
{
    if (m_profile)
        m_profile->setOpenDialogPref(m_ui->askForFilenameCheckbox->isChecked());
}

QList<GoogleAuthorizationPtr> GoogleDriveViewController::getAccountsFromKeychain()
{
    QStringList chosenNames;
    QList<GoogleAuthorizationPtr> chosen;
    for (const QString &name : GoogleDriveProfile::accountList()) {
        if (chosenNames.contains(name))
            continue;
        const GoogleAuthorizationPtr authorization = GoogleDriveProfile::authTokenFromKeychainForName(name);
        // Without a refresh token an expired access token cannot be renewed, so the account would
        // need a new sign-in anyway.
        if (!authorization || !authorization->hasRefreshToken())
            continue;
        chosenNames.append(name);
        chosen.append(authorization);
    }
    // Reading thus also prunes: a, b, a, c with nothing stored for c is written back as a, b.
    GoogleDriveProfile::setAccountList(chosenNames);
    return chosen;
}

void GoogleDriveViewController::setAccounts(const QList<GoogleAuthorizationPtr> &accounts)
{
    QComboBox *menu = m_ui->accountsDropDown;
    m_updatingMenu = true;
    // Takes items from the front until only "Add Account…" is left.
    while (menu->count() > 1)
        menu->removeItem(0);
    m_accountItems.clear();
    for (const GoogleAuthorizationPtr &account : accounts) {
        if (!account)
            continue;
        const int index = createMenuItemForAccount(account);
        if (m_profile && menu->itemText(index) == m_profile->userEmail().value_or(QString()))
            selectAccountItem(index);
    }
    m_updatingMenu = false;
}

int GoogleDriveViewController::createMenuItemForAccount(const GoogleAuthorizationPtr &account)
{
    QComboBox *menu = m_ui->accountsDropDown;
    // The slot just before the last item. With two accounts count() is 3, so the new one goes to 2
    // and "Add Account…" moves to 3; index 2 is also the end of m_accountItems.
    const int index = menu->count() - 1;
    menu->insertItem(index, account->userEmail());
    m_accountItems.insert(index, account);
    return index;
}

void GoogleDriveViewController::selectAccountItem(int index)
{
    m_ui->accountsDropDown->setCurrentIndex(index);
}

void GoogleDriveViewController::updateAccountsDropDown(const GoogleAuthorizationPtr &account)
{
    const qsizetype index = m_accountItems.indexOf(account);
    if (index >= 0) {
        selectAccountItem(int(index));
        return;
    }
    if (account)
        selectAccountItem(createMenuItemForAccount(account));
}

void GoogleDriveViewController::changeAccount(int index)
{
    // Guards against an index with no account behind it, such as -1 or that of the last item.
    if (index >= 0 && index < m_accountItems.size())
        setAuthorizer(m_accountItems.at(index));
}

void GoogleDriveViewController::setAuthorizer(const GoogleAuthorizationPtr &account)
{
    if (!account || !m_profile)
        return;
    // The old folder belongs to the previous account. Clearing it also makes folderIDIsInvalid()
    // true, which lets updateUIForDefaultFolder() adopt the folder it finds.
    m_profile->setDefaultFolderID(std::nullopt);
    m_ui->folderNameField->clear();
    m_profile->setUserEmail(account->userEmail());
    // Looked up by the new address, just as setProfile() does.
    m_profile->setAuthToken(GoogleDriveProfile::authTokenFromKeychainForName(
        GoogleDriveProfile::keychainNameForEmail(account->userEmail())));
    updateAccountsDropDown(account);
    updateUIForDefaultFolder();
}

} // namespace qrx
