#include "YouTubeViewController.h"

#include "YouTubeChannelStatusQuery.h"
#include "YouTubeProfile.h"
#include "YouTubePublicShareHandler.h"
#include "YouTubeServiceAPI.h"
#include "YouTubeStrings.h"
#include "ui_YouTubeProfileView.h"

#include <QRXSharing/Google/GoogleAlert.h>
#include <QRXSharing/Google/GoogleOAuthClient.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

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
    : m_ui(std::make_unique<Ui::YouTubeProfileView>())
    , m_view(new QWidget)
    , m_authDelegate(authDelegate)
{
    m_ui->setupUi(m_view);
    m_ui->accountLabel->setText(youtube::tr("Account:"));
    m_ui->privacyLabel->setText(youtube::tr("Privacy:"));
    m_ui->publicPrivacy->setText(youtube::tr("Public"));
    m_ui->unlistedPrivacy->setText(youtube::tr("Unlisted"));
    m_ui->privatePrivacy->setText(youtube::tr("Private"));
    m_ui->showDialogButton->setText(youtube::tr("Show the options window before every upload"));
    auto *group = new QButtonGroup(m_view);
    group->addButton(m_ui->publicPrivacy, YouTubeProfile::publicAccess);
    group->addButton(m_ui->unlistedPrivacy, YouTubeProfile::unlistedAccess);
    group->addButton(m_ui->privatePrivacy, YouTubeProfile::privateAccess);
    connect(group, &QButtonGroup::buttonClicked, this, &YouTubeViewController::changeShareAccess);
    connect(m_ui->signInButton, &QPushButton::clicked, this, &YouTubeViewController::changeAccount);
    connect(m_ui->showDialogButton, &QCheckBox::clicked, this, &YouTubeViewController::changeDialogPref);
    // The button's title follows buttonTitle.
    connect(this, &YouTubeViewController::buttonTitleChanged, m_ui->signInButton, &QPushButton::setText);
    setProfile(profile);
}

YouTubeViewController::~YouTubeViewController()
{
    delete m_view;   // unless the host's window already took it down
}

QRXProfilePtr YouTubeViewController::profile()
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

void YouTubeViewController::setButtonTitle(const QString &)
{
    Q_EMIT buttonTitleChanged(buttonTitle());
}

void YouTubeViewController::updateUI()
{
    if (!m_profile)
        return;
    if (const GoogleAuthorizationPtr authorization = m_profile->authToken(); authorization && authorization->hasRefreshToken())
        YouTubeServiceAPI::sharedManager().updateAuthorizer(authorization);
    m_ui->showDialogButton->setChecked(!m_profile->uploadWithoutPrompting());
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
        signIn();
    updateUI();
}

void YouTubeViewController::signOut()
{
    if (m_profile)
        m_profile->signOut();
}

void YouTubeViewController::signIn()
{
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    if (!delegate || !m_profile)
        return;
    QPointer<YouTubeViewController> self(this);
    std::shared_ptr<YouTubeProfile> profile = m_profile;
    delegate->authenticationRequiredForProfile(m_profile, [self, profile](std::optional<QVariantMap> userInfo,
                                                                         std::optional<QRXError> error) {
        QRXMainQueue::async([self, profile, userInfo = std::move(userInfo), error = std::move(error)] {
            auto failed = [self](const QRXError &failure) {
                if (!self)
                    return;
                self->signOut();
                self->updateUI();
                self->notifyOfAuthFlowError(failure);
            };
            if (error) {
                failed(*error);
                return;
            }
            profile->completeAuth(userInfo, [self, profile, failed](std::optional<QRXError> signInError) {
                if (signInError) {
                    failed(*signInError);
                    return;
                }
                QRXMainQueue::async([self, profile] {
                    if (!self || self->m_profile != profile)
                        return;
                    self->doLinkCheckForCurrentProfile();
                    self->updateUI();
                    self->notifyOfAuthFlowSuccess();
                });
            });
        });
    });
}

void YouTubeViewController::doLinkCheckForCurrentProfile()
{
    if (!m_channelStatusQuery)
        m_channelStatusQuery = std::make_shared<YouTubeChannelStatusQuery>();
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
                .run(self->m_view);
        });
}

void YouTubeViewController::notifyOfAuthFlowError(const QRXError &error)
{
    if (error.code() == GoogleOAuthClient::cancelledErrorCode)
        return;
    if (const QRXAuthDelegatePtr delegate = m_authDelegate.lock())
        delegate->authenticationFailedForProfile(m_profile, error);
}

void YouTubeViewController::notifyOfAuthFlowSuccess()
{
    if (const QRXAuthDelegatePtr delegate = m_authDelegate.lock())
        delegate->authenticationSucceededForProfileDict(m_profile->serializeToDictionary());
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
    if (m_profile)
        m_profile->setUploadWithoutPrompting(!m_ui->showDialogButton->isChecked());
}

} // namespace qrx
