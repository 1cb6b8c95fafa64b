/*
 * Drives the Panopto sign-in panel. A press of the button either signs out through the shared
 * PanoptoAPI or asks the host's authentication delegate to sign in. Both routes end in updateUI(),
 * which reads the account again and brings the panel and the status delegate in line with it.
 * Signing in needs both a profile and an authentication delegate to have been set.
 */
#include "PanoptoProfileViewController.h"

#include "PanoptoAPI.h"
#include "PanoptoStrings.h"
#include "ui_PanoptoProfileViewController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QPointer>

namespace qrx {

QRX_DEFINE_CLASS(PanoptoProfileViewController)

PanoptoProfileViewController::PanoptoProfileViewController(const QRXProfilePtr &)
    : m_ui(std::make_unique<Ui::PanoptoProfileViewController>())
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    connect(m_ui->signInButton, &QPushButton::clicked, this, &PanoptoProfileViewController::signInPressed);
    // The update is queued, so a status delegate set right after construction still hears the
    // first loginStatusChanged().
    updateUI();
}

PanoptoProfileViewController::PanoptoProfileViewController(const QRXProfilePtr &profile,
                                                           const QRXAuthDelegatePtr &authDelegate)
    : PanoptoProfileViewController(profile)
{
    m_profile = profile;
    m_authDelegate = authDelegate;
}

PanoptoProfileViewController::~PanoptoProfileViewController() = default;

QWidget *PanoptoProfileViewController::prefsView()
{
    return m_view;
}

void PanoptoProfileViewController::updateUI()
{
    QPointer<PanoptoProfileViewController> guard(this);
    QRXMainQueue::async([guard] {
        if (!guard)
            return;
        const std::optional<PanoptoAccount> account = PanoptoAPI::shared()->account();
        // The button and the text field are children of m_view, so they are touched only while it
        // exists; the status delegate below is told either way.
        if (guard->m_view) {
            guard->m_ui->signInButton->setText(account ? panopto::tr("Sign Out") : panopto::tr("Sign In..."));
            guard->m_ui->accountTextField->setText(account ? account->userName : QString());
        }
        if (std::shared_ptr<PanoptoProfileStatusDelegate> delegate = guard->m_statusDelegate.lock())
            delegate->loginStatusChanged(account.has_value());
    });
}

void PanoptoProfileViewController::signInPressed()
{
    const std::shared_ptr<PanoptoAPI> api = PanoptoAPI::shared();
    if (api->account()) {
        api->signOut();
        updateUI();
        return;
    }
    signIn();
}

void PanoptoProfileViewController::signIn()
{
    if (!m_profile || !m_authDelegate)
        return;
    QPointer<PanoptoProfileViewController> guard(this);
    // The callback's arguments are ignored: whether sign-in worked or failed, the stored account
    // is read afresh and shown.
    m_authDelegate->authenticationRequiredForProfile(m_profile, [guard](std::optional<QVariantMap>,
                                                                        std::optional<QRXError>) {
        // The callback may come from any thread; the controller is looked at on the main thread.
        QRXMainQueue::async([guard] {
            if (guard)
                guard->updateUI();
        });
    });
}

} // namespace qrx
