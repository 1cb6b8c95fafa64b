/*
 * Shows a Slack profile in the settings pane and drives its sign-in and sign-out. setProfile()
 * binds a profile, and refreshView() fills the widgets, registers the pane as the list's delegate
 * and asks for the conversations, which come back through channelsListDidUpdate(). Signing in goes
 * through the host's delegate, whose answer is passed to the profile's completeAuth() on the main
 * queue. Work that may run later holds the pane by QPointer, since the pane can be closed in the
 * meantime.
 */
#include "SlackProfileViewController.h"

#include "SlackProfile.h"
#include "SlackStrings.h"
#include "ui_SlackProfileViewController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QPointer>

namespace qrx {

QRX_DEFINE_CLASS(SlackProfileViewController)

SlackProfileViewController::SlackProfileViewController(const QRXProfilePtr &profile)
    : SlackProfileViewController(profile, nullptr)
{
}

SlackProfileViewController::SlackProfileViewController(const QRXProfilePtr &profile,
                                                       const QRXAuthDelegatePtr &authDelegate)
    : m_ui(std::make_unique<Ui::SlackProfileViewController>())
    , m_authDelegate(authDelegate)
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->workspace->setText(slack::tr("Workspace:"));
    m_ui->shareTo->setText(slack::tr("Share to:"));
    connect(m_ui->signInButton, &QPushButton::clicked, this, &SlackProfileViewController::signInPressed);
    connect(m_ui->channelDropdown, &ChannelPopupButton::activated, this, &SlackProfileViewController::channelSelected);
    // Comes last because it writes to the widgets that setupUi() has created.
    setProfile(profile);
}

SlackProfileViewController::~SlackProfileViewController()
{
    detachFromProfile();
}

// The profile keeps a plain pointer to its delegate, so it must be cleared before this pane goes
// away. The comparison leaves the registration alone when another pane has taken it over.
void SlackProfileViewController::detachFromProfile()
{
    if (m_slackProfile && m_slackProfile->channelLoadDelegate() == this)
        m_slackProfile->setChannelLoadDelegate(nullptr);
}

void SlackProfileViewController::setProfile(const QRXProfilePtr &profile)
{
    // Has to run while m_slackProfile still names the old profile.
    detachFromProfile();
    m_profile = profile;
    // A profile of another class gives null here; the pane then shows the signed-out state, and
    // profile() still returns what was set.
    m_slackProfile = std::dynamic_pointer_cast<SlackProfile>(profile);
    updateSignInButtonStatus();
    refreshView();
}

void SlackProfileViewController::updateSignInButtonStatus()
{
    // The widgets in m_ui are children of the view and go with it, so they must not be touched
    // without it.
    if (!m_view)
        return;
    const bool signedIn = m_slackProfile && m_slackProfile->isSignedIn();
    m_ui->signInButton->setText(signedIn ? slack::tr("Sign Out") : slack::tr("Sign In..."));
    m_ui->workspaceLabel->setVisible(signedIn);
    m_ui->channelDropdown->setVisible(signedIn);
    m_ui->workspace->setVisible(signedIn);
    m_ui->shareTo->setVisible(signedIn);
}

void SlackProfileViewController::refreshView()
{
    if (!m_slackProfile || !m_view)
        return;
    m_ui->emailLabel->setText(m_slackProfile->userAccount());
    m_ui->workspaceLabel->setText(m_slackProfile->workspaceName());
    m_currentChannels = m_slackProfile->channels();
    reloadChannels();
    // The delegate is set before loading because a fresh cache makes loadChannels() call it at
    // once, within the next line.
    m_slackProfile->setChannelLoadDelegate(this);
    m_slackProfile->loadChannels();
}

void SlackProfileViewController::reloadChannels()
{
    if (!m_slackProfile || !m_view)
        return;
    m_ui->channelDropdown->setChannels(m_currentChannels);
    // With nothing chosen yet, the first conversation becomes the profile's selection, and since
    // starred ones sort first, that is a starred one if there is any. An empty list leaves the
    // selection unset.
    if (const auto selected = m_slackProfile->selectedChannel())
        m_ui->channelDropdown->selectChannel(*selected);
    else
        m_slackProfile->setSelectedChannel(
            m_currentChannels.isEmpty() ? std::nullopt : std::optional(m_currentChannels.first()->channelId()));
}

void SlackProfileViewController::channelsListDidUpdate()
{
    if (!m_slackProfile)
        return;
    // The list is copied at once, but the dropdown is filled in a later turn of the main queue, so
    // a call made from inside refreshView() does not rebuild it halfway through.
    m_currentChannels = m_slackProfile->channels();
    QPointer<SlackProfileViewController> self(this);
    QRXMainQueue::async([self] {
        if (self)
            self->reloadChannels();
    });
}

void SlackProfileViewController::channelSelected()
{
    if (!m_slackProfile)
        return;
    const SlackChannelPtr channel = m_ui->channelDropdown->selectedChannel();
    m_slackProfile->setSelectedChannel(channel ? std::optional(channel->channelId()) : std::nullopt);
}

void SlackProfileViewController::signInPressed()
{
    if (!m_slackProfile)
        return;
    if (m_slackProfile->isSignedIn()) {
        m_slackProfile->signOut();
        // Cleared by hand because updateSignInButtonStatus() does not hide this label, unlike the
        // workspace and conversation widgets.
        m_ui->emailLabel->setText(QString());
        updateSignInButtonStatus();
        return;
    }
    signIn();
}

void SlackProfileViewController::signIn()
{
    // Without the host's delegate there is nobody to run the sign-in.
    if (!m_authDelegate || !m_slackProfile)
        return;
    QPointer<SlackProfileViewController> self(this);
    // A strong hold, unlike the one on the pane: the profile must last until the host answers,
    // even if the pane is closed or shows another profile by then.
    const std::shared_ptr<SlackProfile> profile = m_slackProfile;
    const QRXAuthDelegatePtr authDelegate = m_authDelegate;
    authDelegate->authenticationRequiredForProfile(
        profile, [self, profile, authDelegate](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            // The host may call from any thread; the profile and the pane live on the main one.
            QRXMainQueue::async([=] {
                if (userInfo) {
                    // The profile gets its answer even when the pane is gone; only the reports to
                    // the host below depend on the pane. The completion may run much later, after
                    // the account lookup, and then fills in the account, workspace and
                    // conversations.
                    const bool ok = profile->completeAuth(*userInfo, [self] {
                        QRXMainQueue::async([self] {
                            if (self)
                                self->refreshView();
                        });
                    });
                    if (self) {
                        if (ok)
                            authDelegate->authenticationSucceededForProfileDict(profile->serializeToDictionary());
                        else
                            authDelegate->authenticationFailedForProfile(
                                profile, error.value_or(QRXError::withDescription(
                                             QString::fromLatin1(slack::kErrorDomain), -1,
                                             slack::tr("Unable to share to Slack"))));
                    }
                }
                if (error && self)
                    authDelegate->authenticationFailedForProfile(profile, *error);
                // Queued as a step of its own, so the button is brought up to date whether the
                // host passed a result, an error or neither.
                QRXMainQueue::async([self] {
                    if (self)
                        self->updateSignInButtonStatus();
                });
            });
        });
}

} // namespace qrx
