/*
 * Drives the settings pane of a Dropbox destination, with the profile as the source of what is
 * shown. Button handlers change the profile and then call updateUI(), which reads it back into the
 * widgets. Account name, sign-in and folder creation finish later through callbacks, which hold
 * the view by QPointer because it may be gone by then. The name and sign-in callbacks also hold
 * the profile they began with, so a late result is stored there and not shown for another profile.
 */
#include "DropboxViewController.h"

#include "DropboxBrowser.h"
#include "DropboxClientsManager.h"
#include "DropboxProfile.h"
#include "DropboxStrings.h"
#include "ui_DropboxViewController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/QRXSharingApplication.h>

#include <QPointer>

namespace qrx {

QRX_DEFINE_CLASS(DropboxViewController)

QString dropboxFolderLabel(const std::optional<QString> &path)
{
    if (!path)
        return QString();
    // Handled apart because the root has no component to cut out and would come back empty.
    if (*path == QLatin1String("/"))
        return QLatin1String(DropboxProfile::rootFolderName);
    // Empty parts are skipped, so a trailing slash does no harm: "/Photos/Trips/" gives "Trips".
    return path->section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

DropboxViewController::DropboxViewController(const QRXProfilePtr &profile)
    : DropboxViewController(profile, nullptr)
{
}

DropboxViewController::DropboxViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate)
    : m_ui(std::make_unique<Ui::DropboxViewController>()), m_authDelegate(authDelegate), m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->accountLabel->setText(dropbox::tr("Account:"));
    m_ui->folderLabel->setText(dropbox::tr("Folder:"));
    m_ui->browseButton->setText(dropbox::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(dropbox::tr("Show options before every upload"));
    connect(m_ui->authorizeButton, &QPushButton::clicked, this, &DropboxViewController::authorizePressed);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &DropboxViewController::browseFolders);
    // Uses clicked, which setChecked() does not send, so updateUI() can set the box without
    // writing the preference back.
    connect(m_ui->askForFilenameCheckbox, &QCheckBox::clicked, this, &DropboxViewController::askForFilenameCheckboxSwitched);
    m_profile = profile;
    // Null for a profile of another kind; the handlers then do nothing, while profile() still
    // returns what the host passed in.
    m_dropboxProfile = std::dynamic_pointer_cast<DropboxProfile>(profile);
    updateUI();
}

DropboxViewController::~DropboxViewController() = default;

QString DropboxViewController::signinString()
{
    return dropbox::tr("Sign In...");
}

QString DropboxViewController::signoutString()
{
    return dropbox::tr("Sign Out");
}

QStringList DropboxViewController::scopes()
{
    return {QStringLiteral(NEVER_TRANSLATE("account_info.read")),   QStringLiteral(NEVER_TRANSLATE("files.metadata.write")),
            QStringLiteral(NEVER_TRANSLATE("files.metadata.read")), QStringLiteral(NEVER_TRANSLATE("files.content.write")),
            QStringLiteral(NEVER_TRANSLATE("files.content.read")),  QStringLiteral(NEVER_TRANSLATE("sharing.write")),
            QStringLiteral(NEVER_TRANSLATE("sharing.read")),        QStringLiteral(NEVER_TRANSLATE("file_requests.write")),
            QStringLiteral(NEVER_TRANSLATE("file_requests.read"))};
}

void DropboxViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = profile;
    m_dropboxProfile = std::dynamic_pointer_cast<DropboxProfile>(profile);
    updateUI();
}

void DropboxViewController::updateUI()
{
    if (!m_dropboxProfile || !m_view)
        return;
    m_ui->askForFilenameCheckbox->setChecked(m_dropboxProfile->openDialogPref());
    m_ui->folderNameLabel->setText(dropboxFolderLabel(m_dropboxProfile->defaultFolderName()));
    const bool signedIn = m_dropboxProfile->isSignedIn();
    m_ui->authorizeButton->setText(signedIn ? signoutString() : signinString());
    m_ui->browseButton->setEnabled(signedIn);
    // Clears the label filled above, because the profile may still hold a default folder after
    // signing out.
    if (!signedIn)
        m_ui->folderNameLabel->clear();
    const std::optional<QString> name = m_dropboxProfile->userName();
    // The name kept in the profile avoids a request. The other branch covers two cases: signed
    // out, where the label is cleared, and signed in without a name, where the service is asked.
    if (signedIn && name && !name->isEmpty())
        m_ui->accountNameLabel->setText(*name);
    else
        getCurrentUsername();
}

void DropboxViewController::getCurrentUsername()
{
    if (!m_dropboxProfile || !m_view)
        return;
    if (!m_dropboxProfile->isSignedIn()) {
        m_ui->accountNameLabel->clear();
        return;
    }
    QPointer<DropboxViewController> guard(this);
    m_dropboxProfile->userClient()->getCurrentAccount([guard, profile = m_dropboxProfile](DropboxReply<QString> reply) {
        // On failure the label and the stored name stay as they were.
        if (!reply.result)
            return;
        profile->setUserName(*reply.result);
        // The name is stored in the profile that asked for it in either case; the label changes
        // only if the view still exists and still shows that profile.
        if (guard && guard->m_dropboxProfile == profile && guard->m_view)
            guard->m_ui->accountNameLabel->setText(*reply.result);
    });
}

// One button does both jobs: it signs a signed-in profile out at once, and otherwise opens the
// sign-in page and leaves the rest to the delegate's callback.
void DropboxViewController::authorizePressed()
{
    if (!m_dropboxProfile)
        return;
    if (m_dropboxProfile->isSignedIn()) {
        m_dropboxProfile->signOut();
        updateUI();
        return;
    }
    if (!DropboxClientsManager::authorizeFromControllerDesktop(scopes(), [](const QUrl &url) { QRXWorkspace::shared()->openURL(url); }))
        return;   // the sign-in page breaks the address rule
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    if (!delegate)
        return;
    QPointer<DropboxViewController> guard(this);
    const std::shared_ptr<DropboxProfile> profile = m_dropboxProfile;
    delegate->authenticationRequiredForProfile(m_profile, [guard, profile](std::optional<QVariantMap> userInfo,
                                                                          std::optional<QRXError>) {
        // The host may call back on another thread, while the profile and the widgets belong to
        // the main one.
        QRXMainQueue::async([guard, profile, userInfo] {
            const QVariant id = userInfo ? userInfo->value(QStringLiteral(NEVER_TRANSLATE("userId"))) : QVariant();
            // A missing or non-text user ID, as after a failed or abandoned sign-in, leaves the
            // profile without a user. authCompleted() still follows, so the pane shows the
            // resulting state.
            profile->setUserId(id.typeId() == QMetaType::QString ? std::optional<QString>(id.toString()) : std::nullopt);
            if (guard && guard->m_dropboxProfile == profile)
                guard->authCompleted();
        });
    });
}

// Needs a Dropbox profile to be set; the callback above ensures this by comparing with the one it
// captured.
void DropboxViewController::authCompleted()
{
    getCurrentUsername();
    updateUI();
    QPointer<DropboxViewController> guard(this);
    // The settings are read again when this finishes, as it may end well after the first update.
    m_dropboxProfile->createVelmarineFolder([guard] {
        if (guard)
            guard->updateUI();
    });
}

void DropboxViewController::browseFolders()
{
    if (!m_dropboxProfile)
        return;
    const std::optional<DropboxBrowserFolder::Ptr> chosen = DropboxBrowser::runModalBrowse(m_dropboxProfile);
    // Closing the browser without a choice keeps the current default folder.
    if (!chosen || !*chosen)
        return;
    const QString path = (*chosen)->metadata().pathDisplay;
    // The root's empty path is stored as unset, for which dropboxFolderLabel() shows an empty
    // text.
    m_dropboxProfile->setDefaultFolderName(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    updateUI();
}

void DropboxViewController::askForFilenameCheckboxSwitched()
{
    if (m_dropboxProfile)
        m_dropboxProfile->setOpenDialogPref(m_ui->askForFilenameCheckbox->isChecked());
}

void DropboxViewController::showHelp()
{
    QRXSharingApplication::showHelpAnchor(QStringLiteral(NEVER_TRANSLATE("output")));
}

} // namespace qrx
