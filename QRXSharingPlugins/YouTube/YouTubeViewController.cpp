/*
 * Binds a profile's stored choices to the controls of the preferences view and keeps the shared
 * YouTubeServiceAPI supplied with that profile's authorization. Clicks write straight into the
 * profile, while updateUI carries the values the other way and runs again after a change of
 * account. Sign-in is started through the base class and comes back through the afterSignIn and
 * signInFailed overrides. A profile that is not a YouTubeProfile leaves m_profile null, and the
 * slots that store a preference then do nothing.
 */
#include "YouTubeViewController.h"

#include "YouTubeChannelStatusQuery.h"
#include "YouTubeProfile.h"
#include "YouTubePublicShareHandler.h"
#include "YouTubeServiceAPI.h"
#include "YouTubeStrings.h"
#include "ui_YouTubeProfileView.h"

#include <QRXSharing/Google/GoogleAlert.h>

#include <QButtonGroup>

namespace qrx {

QRX_DEFINE_CLASS(YouTubeViewController)

YouTubeViewController::YouTubeViewController()
    : YouTubeViewController(std::make_shared<YouTubeProfile>(), nullptr)
{
}

YouTubeViewController::YouTubeViewController(const QRXProfilePtr &profile)
    : YouTubeViewController(profile, nullptr)
{
}

YouTubeViewController::YouTubeViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate)
    : GoogleAccountViewController(authDelegate, SignedIn::withoutError)
    , m_ui(std::make_unique<Ui::YouTubeProfileView>())
{
    m_ui->setupUi(prefsView());
    m_ui->accountLabel->setText(youtube::tr("Account:"));
    m_ui->privacyLabel->setText(youtube::tr("Privacy:"));
    m_ui->publicPrivacy->setText(youtube::tr("Public"));
    m_ui->unlistedPrivacy->setText(youtube::tr("Unlisted"));
    m_ui->privatePrivacy->setText(youtube::tr("Private"));
    m_ui->showDialogButton->setText(youtube::tr("Show the options window before every upload"));
    // The view owns the group. A QButtonGroup is exclusive by default, so checking one button in
    // updateUI clears the other two. The ids are not read back here: changeShareAccess compares
    // button pointers.
    auto *group = new QButtonGroup(prefsView());
    group->addButton(m_ui->publicPrivacy, YouTubeProfile::publicAccess);
    group->addButton(m_ui->unlistedPrivacy, YouTubeProfile::unlistedAccess);
    group->addButton(m_ui->privatePrivacy, YouTubeProfile::privateAccess);
    // buttonClicked and clicked fire for the user's clicks and not for setChecked, so updateUI can
    // set the controls without writing the same values back into the profile.
    connect(group, &QButtonGroup::buttonClicked, this, &YouTubeViewController::changeShareAccess);
    connect(m_ui->signInButton, &QPushButton::clicked, this, &YouTubeViewController::changeAccount);
    connect(m_ui->showDialogButton, &QCheckBox::clicked, this, &YouTubeViewController::changeDialogPref);
    // The button's title follows buttonTitle.
    connect(this, &YouTubeViewController::buttonTitleChanged, m_ui->signInButton, &QPushButton::setText);
    // Comes last because it runs updateUI, which needs the widgets set up and the title connection
    // in place for the button to get its first title.
    setProfile(profile);
}

YouTubeViewController::~YouTubeViewController() = default;

std::shared_ptr<GoogleAccountProfile> YouTubeViewController::accountProfile() const
{
    return m_profile;
}

void YouTubeViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = std::dynamic_pointer_cast<YouTubeProfile>(profile);
    if (!m_profile)
        return;
    YouTubeServiceAPI::sharedManager().updateAuthorizer(m_profile->authToken());
    updateUI();
}

QString YouTubeViewController::buttonTitle() const
{
    if (m_profile && m_profile->userEmail() && !m_profile->userEmail()->isEmpty())
        return youtube::tr("Sign Out...");
    return youtube::tr("Sign In...");
}

// The argument is ignored: the title is worked out from the profile, and this call only announces
// it, so updateUI can pass an empty string.
void YouTubeViewController::setButtonTitle(const QString &)
{
    Q_EMIT buttonTitleChanged(buttonTitle());
}

void YouTubeViewController::updateUI()
{
    if (!m_profile)
        return;
    // Unlike setProfile, this passes an authorization on only when it has a refresh token, so a
    // missing one leaves the shared manager as it was.
    if (const GoogleAuthorizationPtr authorization = m_profile->authToken(); authorization && authorization->hasRefreshToken())
        YouTubeServiceAPI::sharedManager().updateAuthorizer(authorization);
    m_ui->showDialogButton->setChecked(!m_profile->uploadWithoutPrompting());
    // With no stored access, or a value other than these three, the radio buttons stay as they
    // are.
    if (const std::optional<qint64> access = m_profile->shareAccess()) {
        if (*access == YouTubeProfile::privateAccess)
            m_ui->privatePrivacy->setChecked(true);
        else if (*access == YouTubeProfile::unlistedAccess)
            m_ui->unlistedPrivacy->setChecked(true);
        else if (*access == YouTubeProfile::publicAccess)
            m_ui->publicPrivacy->setChecked(true);
    }
    setButtonTitle(QString());
}

void YouTubeViewController::changeAccount()
{
    if (YouTubeServiceAPI::sharedManager().canAuthorize())
        signOut();
    else
        signInThroughHost();
    updateUI();
}

void YouTubeViewController::signOut()
{
    if (m_profile)
        m_profile->signOut();
}

void YouTubeViewController::signInFailed()
{
    signOut();
    updateUI();
}

void YouTubeViewController::afterSignIn()
{
    doLinkCheckForCurrentProfile();
    updateUI();
    notifyOfAuthFlowSuccess();
}

void YouTubeViewController::doLinkCheckForCurrentProfile()
{
    if (!m_channelStatusQuery)
        m_channelStatusQuery = std::make_shared<YouTubeChannelStatusQuery>();
    // The reply may come after this controller is gone, so the callback holds a QPointer, which is
    // null by then, and not a bare this.
    QPointer<YouTubeViewController> self(this);
    m_channelStatusQuery->checkIfYouTubeIsLinkedToAccout(
        m_profile->authToken(), [self](GoogleAuthorizationPtr, std::optional<YouTubeChannelStatus> status, std::optional<QRXError>) {
            if (!self || YouTubeChannelStatusQuery::channelIsLinked(status))
                return;
            self->signOut();
            self->updateUI();
            GoogleAlert{YouTubePublicShareHandler::localizedNonLinkedYouTubeErrorTitle(),
                        YouTubePublicShareHandler::localizedNonLinkedYouTubeErrorMessage(),
                        {youtube::tr("OK")},
                        GoogleAlert::Style::warning}
                .run(self->prefsView());
        });
}

void YouTubeViewController::changeShareAccess(QAbstractButton *sender)
{
    if (!m_profile)
        return;
    if (sender == m_ui->privatePrivacy)
        m_profile->setShareAccess(YouTubeProfile::privateAccess);
    else if (sender == m_ui->unlistedPrivacy)
        m_profile->setShareAccess(YouTubeProfile::unlistedAccess);
    else
        m_profile->setShareAccess(YouTubeProfile::publicAccess);
}

void YouTubeViewController::changeDialogPref()
{
    // The checkbox asks to show the window and the profile stores the opposite: checked stores
    // false.
    if (m_profile)
        m_profile->setUploadWithoutPrompting(!m_ui->showDialogButton->isChecked());
}

} // namespace qrx
