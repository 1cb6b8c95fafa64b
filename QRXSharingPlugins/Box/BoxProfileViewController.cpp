/*
 * Ties the widgets of the Box settings page to a BoxProfile. The profile arrives as a general
 * QRXProfilePtr and is kept twice: as given, for the calls to the host's delegate, and cast, for
 * the Box fields. When the cast fails, the button handlers do nothing. Sign-in leaves through
 * signIn(), returns through handleAuthCallback(), and the fields are filled again once the
 * profile's own chain has ended. The browse window reports a new folder through
 * profileFolderChanged().
 */
#include "BoxProfileViewController.h"

#include "BoxBrowseWindowController.h"
#include "BoxProfile.h"
#include "BoxStrings.h"
#include "ui_BoxProfileViewController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QPointer>

namespace qrx {

QRX_DEFINE_CLASS(BoxProfileViewController)

BoxProfileViewController::BoxProfileViewController(const QRXProfilePtr &profile)
    : BoxProfileViewController(profile, nullptr)
{
}

BoxProfileViewController::BoxProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate)
    : m_ui(std::make_unique<Ui::BoxProfileViewController>())
    , m_authDelegate(authDelegate)
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->accountLabel->setText(box::tr("Account:"));
    m_ui->folderLabel->setText(box::tr("Folder:"));
    m_ui->browseButton->setText(box::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(box::tr("Ask before every share"));
    connect(m_ui->authorizeButton, &QPushButton::clicked, this, &BoxProfileViewController::authorizePressed);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &BoxProfileViewController::browsePressed);
    // clicked() is not emitted by setChecked(), so filling the box below does not write the
    // preference back into the profile.
    connect(m_ui->askForFilenameCheckbox, &QCheckBox::clicked, this,
            &BoxProfileViewController::askForFilenameCheckboxSwitched);
    m_profile = profile;
    m_boxProfile = std::dynamic_pointer_cast<BoxProfile>(profile);
    if (m_boxProfile) {
        updateAuthButtonText();
        refreshView();
        m_ui->askForFilenameCheckbox->setChecked(m_boxProfile->openDialogPref());
    }
}

BoxProfileViewController::~BoxProfileViewController()
{
    // The browse window was given this object as its delegate, so it goes first, while this object
    // is still whole.
    m_browseWindowController.reset();
}

QWidget *BoxProfileViewController::prefsView()
{
    return m_view;
}

void BoxProfileViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = profile;
    // A profile of another type leaves m_boxProfile null, and refreshView() then returns without
    // touching the fields.
    m_boxProfile = std::dynamic_pointer_cast<BoxProfile>(profile);
}

void BoxProfileViewController::refreshView()
{
    if (!m_boxProfile || !m_view)
        return;
    m_ui->accountField->setText(m_boxProfile->userAccount());
    const BoxFolderInfoPtr folder = m_boxProfile->currentFolder();
    // Without a chosen folder, the name of a default-constructed BoxFolderInfo is shown.
    m_ui->folderNameField->setText(folder ? folder->name : BoxFolderInfo().name);
    m_ui->browseButton->setEnabled(m_boxProfile->isSignedIn());
    updateAuthButtonText();
}

void BoxProfileViewController::updateAuthButtonText()
{
    if (!m_boxProfile || !m_view)
        return;
    m_ui->authorizeButton->setText(m_boxProfile->isSignedIn() ? box::tr("Sign out") : box::tr("Sign In..."));
}

// The call carries no folder; the new one is read from the profile, which the browse window
// shares.
void BoxProfileViewController::profileFolderChanged()
{
    refreshView();
}

void BoxProfileViewController::authorizePressed()
{
    if (!m_boxProfile)
        return;
    if (m_boxProfile->isSignedIn()) {
        m_boxProfile->signOut();
        m_ui->accountField->clear();
        refreshView();
    } else {
        signIn();
    }
    updateAuthButtonText();
}

void BoxProfileViewController::signIn()
{
    // The delegate is held weakly; once the host has dropped it there is nobody to run the
    // sign-in, and the press has no effect.
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    if (!delegate)
        return;
    QPointer<BoxProfileViewController> guard(this);
    delegate->authenticationRequiredForProfile(m_profile, [guard](std::optional<QVariantMap> userInfo,
                                                                  std::optional<QRXError> error) {
        // The guard is tested inside the queued call, on the main thread where this object lives,
        // so an answer that comes after the page is gone is dropped.
        QRXMainQueue::async([guard, userInfo, error] {
            if (guard)
                guard->handleAuthCallback(userInfo, error);
        });
    });
}

void BoxProfileViewController::handleAuthCallback(const std::optional<QVariantMap> &userInfo,
                                                  const std::optional<QRXError> &error)
{
    if (!m_boxProfile)
        return;
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    if (userInfo) {
        QPointer<BoxProfileViewController> guard(this);
        // completeAuth() answers as soon as the code is accepted, while the token exchange and
        // user lookup may still be running. The delegate is therefore told from the return value,
        // and the account and folder fields wait for the completion.
        const bool signedIn = m_boxProfile->completeAuth(*userInfo, [guard] {
            QRXMainQueue::async([guard] {
                if (guard)
                    guard->refreshView();
            });
        });
        if (delegate) {
            if (signedIn)
                delegate->authenticationSucceededForProfileDict(m_boxProfile->serializeToDictionary());
            else
                delegate->authenticationFailedForProfile(m_profile, error.value_or(QRXError()));
        }
    }
    if (error && delegate)
        delegate->authenticationFailedForProfile(m_profile, *error);
    updateAuthButtonText();
}

void BoxProfileViewController::browsePressed()
{
    if (!m_boxProfile)
        return;
    // A further press replaces the earlier browse window. Profile and delegate are set before it
    // is shown, so that it has both from the start.
    m_browseWindowController = std::make_unique<BoxBrowseWindowController>();
    m_browseWindowController->setProfile(m_boxProfile);
    m_browseWindowController->setDelegate(this);
    m_browseWindowController->showWindow();
}

void BoxProfileViewController::askForFilenameCheckboxSwitched()
{
    if (m_boxProfile)
        m_boxProfile->setOpenDialogPref(m_ui->askForFilenameCheckbox->isChecked());
}

} // namespace qrx
