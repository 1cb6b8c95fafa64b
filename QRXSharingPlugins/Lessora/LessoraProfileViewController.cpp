/*
 * Drives the settings view: it shows the profile's address and destinations and turns button
 * presses, popup choices and account status changes into calls on the profile and the cloud
 * account. On loading it compares the profile with the active account, then keeps the list,
 * fetches it or clears everything. Fetches and sign-ins answer through callbacks that check
 * whether the controller still exists before touching the view. The profile holds the state; the
 * widgets are refilled from it.
 */
#include "LessoraProfileViewController.h"

#include "LessoraProfile.h"
#include "LessoraStrings.h"
#include "ui_LessoraProfileViewController.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QPointer>

namespace qrx {

QRX_DEFINE_CLASS(LessoraProfileViewController)

namespace {

constexpr qint64 kSignInCancelledCode = -3;

// An empty address counts as none, so an empty string is not recorded in the profile.
std::optional<QString> activeAccountAddress()
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (!account || account->emailAddress().isEmpty())
        return std::nullopt;
    return account->emailAddress();
}

} // namespace

// Registers no status observer, so this form does not follow sign-ins made elsewhere. The widgets
// must be set up and the profile stored before viewDidLoad(), which uses both.
LessoraProfileViewController::LessoraProfileViewController(const QRXProfilePtr &profile)
    : m_ui(std::make_unique<Ui::LessoraProfileViewController>())
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->accountCaption->setText(lessora::tr("Account:"));
    m_ui->destinationCaption->setText(lessora::tr("Destination:"));
    connect(m_ui->signInButton, &QPushButton::clicked, this, &LessoraProfileViewController::signInPressed);
    // The activated signal comes only from a choice by the user, so refilling the popup in
    // refreshView() does not change the selection.
    connect(m_ui->destinationPopup, &QComboBox::activated, this, &LessoraProfileViewController::destinationItemSelected);
    setProfile(profile);
    viewDidLoad();
}

LessoraProfileViewController::LessoraProfileViewController(const QRXProfilePtr &profile,
                                                           const QRXAuthDelegatePtr &authDelegate)
    : m_ui(std::make_unique<Ui::LessoraProfileViewController>())
    , m_authDelegate(authDelegate)
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->accountCaption->setText(lessora::tr("Account:"));
    m_ui->destinationCaption->setText(lessora::tr("Destination:"));
    connect(m_ui->signInButton, &QPushButton::clicked, this, &LessoraProfileViewController::signInPressed);
    connect(m_ui->destinationPopup, &QComboBox::activated, this, &LessoraProfileViewController::destinationItemSelected);
    setProfile(profile);
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount()) {
        // A queued status change may run after the controller is destroyed; the guarded pointer is
        // then null and the change is ignored.
        const QPointer<LessoraProfileViewController> self(this);
        // Status changes may arrive on any thread; they are handled on the main thread.
        m_observerId = account->addStatusObserver([self](quint32 status, quint32) {
            QRXMainQueue::async([self, status] {
                if (self)
                    self->accountStatusChanged(status);
            });
        });
        // The observed account is kept, so the destructor removes the observer from the account it
        // was added to, even if another has become active.
        m_observedAccount = account;
    }
    viewDidLoad();
}

LessoraProfileViewController::~LessoraProfileViewController()
{
    if (m_observedAccount)
        m_observedAccount->removeStatusObserver(m_observerId);
}

// A profile of another class leaves m_lessoraProfile null, and the methods that need it then do
// nothing. The view is not redrawn here.
void LessoraProfileViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = profile;
    m_lessoraProfile = std::dynamic_pointer_cast<LessoraProfile>(profile);
}

void LessoraProfileViewController::viewDidLoad()
{
    if (!m_lessoraProfile)
        return;
    // Must run before the list is tested below: an overdue date empties the list, which makes the
    // signed-in case fetch again. A list that is not yet due is shown as stored.
    if (m_lessoraProfile->isRefreshDue())
        m_lessoraProfile->markProfileForRefresh();

    if (m_lessoraProfile->isSignedIn()) {
        const auto locations = m_lessoraProfile->locations();
        if (!locations || locations->isEmpty())
            populateWithFollowUp();
    } else if (const QRXAccountPtr account = QRXCloudServices::activeAccount(); account && account->isAuthenticated()) {
        // Signed in to the cloud, but not as this profile's account or without its scope.
        m_ui->destinationPopup->clear();
        refreshLocations();
    } else {
        m_lessoraProfile->updateUIForSignOut();
        clearView();
    }
    refreshView();
    updateSignInButtonStatus();
}

// Ties the profile to the active account: from then on isSignedIn() compares against this address.
// Without an active address the recorded one is cleared.
void LessoraProfileViewController::adoptAccountAddress()
{
    if (m_lessoraProfile)
        m_lessoraProfile->setEmailAddress(activeAccountAddress());
}

// Used when the account is taken to be the profile's own. The address is adopted even if the fetch
// fails, and the view is left alone when no locations came back.
void LessoraProfileViewController::populateWithFollowUp()
{
    const QPointer<LessoraProfileViewController> self(this);
    m_lessoraProfile->populateLocations([self](std::optional<QList<Location>>, std::optional<QRXError>) {
        if (!self || !self->m_lessoraProfile)
            return;
        self->adoptAccountAddress();
        const auto locations = self->m_lessoraProfile->locations();
        if (locations && !locations->isEmpty())
            self->refreshView();
    });
}

// Used when the active account does not match the profile. Its address is adopted only once it has
// delivered at least one location, so an account without any does not take over the profile.
void LessoraProfileViewController::refreshLocations()
{
    const QPointer<LessoraProfileViewController> self(this);
    m_lessoraProfile->populateLocations([self](std::optional<QList<Location>>, std::optional<QRXError>) {
        if (!self || !self->m_lessoraProfile)
            return;
        const auto locations = self->m_lessoraProfile->locations();
        if (locations && !locations->isEmpty()) {
            self->adoptAccountAddress();
        } else {
            self->clearView();
        }
        self->refreshView();
        self->updateSignInButtonStatus();
    });
}

void LessoraProfileViewController::accountStatusChanged(quint32 newStatus)
{
    if (newStatus == QRXAccountStatusSignedOut)
        signOut();
    else if (newStatus == QRXAccountStatusSignedIn && m_lessoraProfile)
        populateWithFollowUp();
}

// The label follows isSignedIn(), not mere authentication: an account with a different address or
// without the scope still shows Sign In...
void LessoraProfileViewController::updateSignInButtonStatus()
{
    if (!m_lessoraProfile || !m_view)
        return;
    m_ui->signInButton->setText(m_lessoraProfile->isSignedIn() ? lessora::tr("Sign Out") : lessora::tr("Sign In..."));
}

void LessoraProfileViewController::signInPressed()
{
    if (!m_lessoraProfile)
        return;
    // The same test as for the button label, made again at the time of the press.
    if (m_lessoraProfile->isSignedIn())
        signOut();
    else
        signIn();
}

void LessoraProfileViewController::signIn()
{
    const QRXAuthDelegatePtr delegate = authDelegate();
    // Tested before the delegate, so the reason appears in the view even when there is no delegate
    // to tell.
    if (!LessoraProfile::isCloudServiceAvailable()) {
        // No cloud-account service to sign in with: the view says so at once.
        const QRXError unavailable = LessoraProfile::cloudServiceUnavailableError();
        if (m_view)
            m_ui->emailLabel->setText(unavailable.localizedFailureReason());
        if (delegate)
            delegate->authenticationFailedForProfile(m_profile, unavailable);
        return;
    }
    if (!delegate)
        return;   // nobody to run the browser sign-in
    const QPointer<LessoraProfileViewController> self(this);
    // Held weakly, so a pending sign-in does not keep the host's delegate alive.
    const std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> weakDelegate = delegate;
    delegate->authenticationRequiredForProfile(
        m_profile, [self, weakDelegate](std::optional<QVariantMap>, std::optional<QRXError> error) {
            QRXMainQueue::async([self, weakDelegate, error] {
                const QRXAuthDelegatePtr host = weakDelegate.lock();
                if (!self || !self->m_lessoraProfile)
                    return;
                // A cancelled sign-in is reported to the host and ends here, with the profile,
                // label and button left as they were.
                if (error && error->code() == kSignInCancelledCode) {
                    if (host)
                        host->authenticationFailedForProfile(self->m_profile, *error);
                    return;
                }
                if (const std::optional<QString> address = activeAccountAddress()) {
                    self->m_ui->emailLabel->setText(*address);
                    self->populateWithFollowUp();
                    if (host)
                        host->authenticationSucceededForProfileDict(self->m_lessoraProfile->serializeToDictionary());
                }
                if (error && host)
                    host->authenticationFailedForProfile(self->m_profile, *error);
                self->updateSignInButtonStatus();
            });
        });
}

// Also reached through accountStatusChanged(), possibly as a result of its own sign-out. Once the
// account is no longer authenticated, a repeated call only clears the profile and the view.
void LessoraProfileViewController::signOut()
{
    if (m_lessoraProfile)
        m_lessoraProfile->updateUIForSignOut();
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (account && account->isAuthenticated()) {
        account->signOutOfWebBrowser();
        account->signOut();
    }
    clearView();
}

// Updates the button as well, so the profile should be cleared first where the label is to change
// with it.
void LessoraProfileViewController::clearView()
{
    if (!m_view)
        return;
    m_ui->emailLabel->clear();
    m_ui->destinationPopup->clear();
    m_ui->destinationPopup->setEnabled(false);
    updateSignInButtonStatus();
}

// Without an address nothing is touched; with an address but an unset list only the label changes.
// An empty list still enables the popup, with no items in it.
void LessoraProfileViewController::refreshView()
{
    if (!m_lessoraProfile || !m_view)
        return;
    const std::optional<QString> address = m_lessoraProfile->emailAddress();
    if (!address)
        return;
    m_ui->emailLabel->setText(*address);
    if (!m_lessoraProfile->locations())
        return;
    QComboBox *popup = m_ui->destinationPopup;
    popup->setEnabled(true);
    popup->clear();
    // The dereference is valid because namedLocations() leaves out entries without a display name.
    for (const Location &location : m_lessoraProfile->namedLocations())
        popup->addItem(*location.displayName);
    const std::optional<Location> selected = m_lessoraProfile->selectedLocation();
    if (selected && selected->displayName) {
        // The lookup is by name, so of two locations with the same name the first is shown. If
        // nothing is found, the popup stays on its first item and the profile's selection is not
        // changed.
        const int index = popup->findText(*selected->displayName, Qt::MatchExactly);
        if (index >= 0)
            popup->setCurrentIndex(index);
    }
}

void LessoraProfileViewController::destinationItemSelected(int index)
{
    if (!m_lessoraProfile)
        return;
    if (!m_lessoraProfile->locations()) {
        m_lessoraProfile->setSelectedLocation(std::nullopt);
        return;
    }
    // The index counts named locations only. With A, an unnamed one and B in the profile, the
    // popup shows A and B, and index 1 means B, although B is at position 2 in the full list. An
    // index outside the list is ignored.
    const QList<Location> named = m_lessoraProfile->namedLocations();
    if (index >= 0 && index < named.size())
        m_lessoraProfile->setSelectedLocation(named.at(index));
}

} // namespace qrx
