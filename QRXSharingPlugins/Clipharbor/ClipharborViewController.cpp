/*
 * Runs the settings view of the Clipharbor output and keeps a ClipharborProfile in step with what
 * the user picks. Account status, posted to the main thread, goes through refreshAccountForStatus,
 * which fills or clears the profile's token, email address and user name. With a token,
 * rebuildFolderList fetches the folders on a pool thread; foldersArrived takes the records back on
 * the main thread and drops those of an older generation. updateView redraws the widgets from the
 * members. init must run before setProfile, which draws into the widgets, and setProfile before
 * observeAccount, whose status handlers need a profile.
 */
#include "ClipharborViewController.h"

#include "ClipharborOMatic.h"
#include "ClipharborProfile.h"
#include "ClipharborStrings.h"
#include "ui_ClipharborViewController.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QButtonGroup>
#include <QPointer>
#include <QThreadPool>

namespace qrx {

QRX_DEFINE_CLASS(ClipharborViewController)

namespace {

const QString kTitle = QStringLiteral("title");
const QString kCanEmbed = QStringLiteral("canEmbed");

// No active account counts as offline, which refreshAccountForStatus treats like every status
// other than signed in.
quint32 currentStatus()
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    return account ? account->status() : quint32(QRXAccountStatusOffline);
}

} // namespace

ClipharborViewController::ClipharborViewController(const QRXProfilePtr &profile)
{
    init();
    setProfile(profile);
    observeAccount();
}

ClipharborViewController::ClipharborViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate)
    : m_authDelegate(authDelegate)
{
    init();
    setProfile(profile);
    observeAccount();
}

void ClipharborViewController::init()
{
    m_ui = std::make_unique<Ui::ClipharborViewController>();
    m_view = new QWidget;
    m_ui->setupUi(m_view);
    m_ui->accountLabel->setText(clipharbor::tr("Account:"));
    m_ui->folderLabel->setText(clipharbor::tr("Folder:"));
    m_ui->resultLabel->setText(clipharbor::tr("Copy:"));
    m_ui->refreshButton->setText(clipharbor::tr("Refresh"));
    m_ui->linkButton->setText(clipharbor::tr("Link"));
    m_ui->embedButton->setText(clipharbor::tr("Embed code"));
    // The ids 0 and 1 are the values written to the profile as its paste type, so renumbering them
    // would change what stored profiles mean.
    m_resultGroup = new QButtonGroup(m_view);
    m_resultGroup->addButton(m_ui->linkButton, 0);
    m_resultGroup->addButton(m_ui->embedButton, 1);

    connect(m_ui->accountButton, &QPushButton::clicked, this, &ClipharborViewController::changeAccount);
    connect(m_ui->refreshButton, &QPushButton::clicked, this, &ClipharborViewController::refreshFolderList);
    connect(m_ui->folderPopUp, &QComboBox::activated, this, &ClipharborViewController::folderSelected);
    connect(m_resultGroup, &QButtonGroup::idClicked, this, &ClipharborViewController::setResultSelection);
}

void ClipharborViewController::observeAccount()
{
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount()) {
        // The reporting thread merely copies this pointer into the queued call; it is tested and
        // used on the main thread, and the status is dropped if the view is gone.
        const QPointer<ClipharborViewController> self(this);
        // Status changes may arrive on any thread; they are handled on the main thread.
        m_observerId = account->addStatusObserver([self](quint32 status, quint32) {
            QMetaObject::invokeMethod(
                qApp, [self, status] { if (self) self->refreshAccountForStatus(status); }, Qt::QueuedConnection);
        });
        // Kept with the observer id so the destructor deregisters from this same account even if
        // another is active by then. The weak reference does not keep the account alive.
        m_observedAccount = account;
    }
    // The present status is handled once as well, not just later changes. It is read when the
    // posted call runs, not when it is queued.
    const QPointer<ClipharborViewController> self(this);
    QRXMainQueue::async([self] {
        if (self)
            self->refreshAccountForStatus(currentStatus());
    });
}

ClipharborViewController::~ClipharborViewController()
{
    if (const QRXAccountPtr account = m_observedAccount.lock())
        account->removeStatusObserver(m_observerId);
}

QWidget *ClipharborViewController::prefsView()
{
    return m_view;
}

QRXProfilePtr ClipharborViewController::profile()
{
    // The current choices are written in at the moment of asking. An index outside the list, such
    // as 0 with no folders, stores an empty folder name.
    if (m_profile) {
        m_profile->setDestinationFolder(m_selectedFolderIndex >= 0 && m_selectedFolderIndex < m_availableFolders.size()
                                            ? m_availableFolders.at(m_selectedFolderIndex).toMap().value(kTitle).toString()
                                            : QString());
        m_profile->setPasteType(m_resultSelection);
    }
    return m_profile;
}

void ClipharborViewController::setProfile(const QRXProfilePtr &profile)
{
    // A null profile or one of another type is replaced by a fresh ClipharborProfile, so the
    // methods below can use m_profile without a test.
    m_profile = std::dynamic_pointer_cast<ClipharborProfile>(profile);
    if (!m_profile)
        m_profile = std::make_shared<ClipharborProfile>();
    m_availableFolders.clear();
    authenticateWithPrompting(false);
    setResultSelection(m_profile->pasteType());
    // Comes last because it reads the new profile's token and saved folder. It also raises the
    // generation, which discards a fetch still running for the old profile.
    rebuildFolderList();
}

QStringList ClipharborViewController::availableFolderNames() const
{
    QStringList names;
    for (const QVariant &record : m_availableFolders)
        names.append(record.toMap().value(kTitle).toString());
    return names;
}

void ClipharborViewController::setResultSelection(qint32 selection)
{
    // Value 2 is folded into 0, the link button, because the group has no button with that id to
    // check.
    m_resultSelection = selection == 2 ? 0 : selection;
    if (m_profile)
        m_profile->setPasteType(m_resultSelection);
    updateView();
}

QString ClipharborViewController::buttonTitle() const
{
    const std::optional<QString> address = m_profile ? m_profile->userEmailAddress() : std::nullopt;
    return !address || address->isEmpty() ? clipharbor::tr("Sign In...") : clipharbor::tr("Sign Out");
}

qsizetype ClipharborViewController::indexOfFolder(const QString &name, const QVariantList &folders)
{
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders.at(i).toMap().value(kTitle).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ClipharborViewController::rebuildFolderList()
{
    // Each rebuild takes a new number: if rebuild 5 starts while fetch 4 is running, the records
    // of 4 are ignored on arrival. The empty list passed next shows the saved folder before the
    // network answers.
    const quint64 generation = ++m_generation;
    foldersArrived(generation, {});
    const std::optional<QString> token = m_profile->authCode();
    if (!token) {
        m_loadingGeneration = 0;
        return;
    }
    m_loadingGeneration = generation;
    const QString email = m_profile->userEmailAddress().value_or(QString());
    const QPointer<ClipharborViewController> self(this);
    // Token and email are copied into the task, so the worker never touches the profile, which the
    // main thread may change or replace meanwhile.
    QThreadPool::globalInstance()->start([self, generation, token = *token, email] {
        const auto omatic = ClipharborOMatic::clipharborOMatic();
        // A failed fetch becomes an empty list, so it still ends the loading state and leaves the
        // saved folder selectable.
        const QVariantList records = omatic->getFolderListForProfile(token, email, nullptr).value_or(QVariantList());
        QMetaObject::invokeMethod(
            qApp, [self, generation, records] {
                if (self)
                    self->foldersArrived(generation, records);
            },
            Qt::QueuedConnection);
    });
}

void ClipharborViewController::foldersArrived(quint64 generation, const QVariantList &records)
{
    if (generation != m_generation || !m_profile)
        return;
    if (generation == m_loadingGeneration)
        m_loadingGeneration = 0;
    QVariantList folders;
    for (const QVariant &record : records) {
        QVariantMap folder = record.toMap();
        const QString access = folder.value(QStringLiteral("accessLevel")).toString();
        // Public and hidden folders allow the embed code; other levels, a missing one included, do
        // not.
        folder.insert(kCanEmbed, access == QLatin1String("public") || access == QLatin1String("hidden"));
        folders.append(folder);
    }
    // A saved folder that the list lacks is appended, so the choice survives a failed fetch. With
    // "Trips" saved and "News" and "Music" fetched, it becomes index 2; a fetched "trips" would
    // match instead and nothing would be added.
    const std::optional<QString> saved = m_profile->destinationFolder();
    if (saved && !saved->isEmpty() && indexOfFolder(*saved, folders) < 0)
        folders.append(QVariantMap{{kTitle, *saved}, {kCanEmbed, true}});
    m_availableFolders = folders;
    if (saved) {
        const qsizetype index = indexOfFolder(*saved, m_availableFolders);
        if (index >= 0)
            m_selectedFolderIndex = index;
    }
    updateView();
}

void ClipharborViewController::refreshAccountForStatus(quint32 status)
{
    if (status == QRXAccountStatusSignedIn)
        handleQRXAccountSignedIn();
    else
        handleQRXAccountSignedOut();
}

void ClipharborViewController::handleQRXAccountSignedIn()
{
    // The prompt needs both a missing scope and a true answer from the notice. In either case the
    // sign-in below goes on with the active account.
    if (!m_profile->authorizedForAllScopes() && m_profile->notifyOfClipharborRequiredReAuthSignoutOnAccept())
        showLoginPrompt();
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (!account)
        return;
    const std::weak_ptr<ClipharborProfile> weakProfile = m_profile;
    const QPointer<ClipharborViewController> self(this);
    account->dispatchAuthenticatedBlock([weakProfile, self](QRXAuthenticationPtr authentication) {
        const auto profile = weakProfile.lock();
        if (!profile)
            return;
        profile->setAuthCode(authentication ? std::optional<QString>(authentication->accessToken()) : std::nullopt);
        // The folders can be fetched now that the token is there.
        QMetaObject::invokeMethod(
            qApp, [self, weakProfile] {
                // Fetches only if the view still edits the profile that received the token and no
                // sign-out came in between.
                if (self && self->m_profile == weakProfile.lock() && self->m_isLoggedIn)
                    self->rebuildFolderList();
            },
            Qt::QueuedConnection);
    });
    m_profile->setUserEmailAddress(account->emailAddress());
    m_profile->setUserName(account->userName());
    m_isLoggedIn = true;
    // This rebuild uses whatever token the profile already holds; the block above starts another
    // after storing the new one.
    rebuildFolderList();
}

void ClipharborViewController::handleQRXAccountSignedOut()
{
    m_profile->setAuthCode(std::nullopt);
    m_profile->setUserEmailAddress(std::nullopt);
    m_profile->setUserName(std::nullopt);
    m_isLoggedIn = false;
    updateView();
}

void ClipharborViewController::changeAccount()
{
    if (!m_isLoggedIn)
        showLoginPrompt();
    else
        ClipharborProfile::logOutOfVelmarineAccount();
}

void ClipharborViewController::refreshFolderList()
{
    authenticateWithPrompting(true);
}

void ClipharborViewController::folderSelected(int index)
{
    if (index < 0 || index >= m_availableFolders.size())
        return;
    m_selectedFolderIndex = index;
    const QVariantMap record = m_availableFolders.at(index).toMap();
    m_profile->setDestinationFolder(record.value(kTitle).toString());
    // An access level such as "private" gives canEmbed false, so picking that folder moves the
    // selection from 1 back to 0, the link.
    if (!record.value(kCanEmbed).toBool())
        setResultSelection(0);
}

void ClipharborViewController::authenticateWithPrompting(bool prompting)
{
    m_isLoggedIn = m_profile->authCode().has_value();
    if (prompting && !m_isLoggedIn)
        showLoginPrompt();
    updateView();
}

void ClipharborViewController::showLoginPrompt()
{
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    if (!delegate)
        return;
    const QPointer<ClipharborViewController> self(this);
    delegate->authenticationRequiredForProfile(m_profile, [self](std::optional<QVariantMap>, std::optional<QRXError> error) {
        QMetaObject::invokeMethod(
            qApp, [self, error] {
                if (!self)
                    return;
                if (const QRXAuthDelegatePtr host = self->m_authDelegate.lock()) {
                    if (error)
                        host->authenticationFailedForProfile(self->profile(), *error);
                    else
                        host->authenticationSucceededForProfileDict(self->m_profile->serializeToDictionary());
                }
                // Runs after success and failure alike, so the view follows the account's actual
                // status. The pointer is tested again because the view may have been closed since
                // the host was called.
                QRXMainQueue::async([self] {
                    if (self)
                        self->refreshAccountForStatus(currentStatus());
                });
            },
            Qt::QueuedConnection);
    });
}

void ClipharborViewController::updateView()
{
    if (!m_view || !m_profile || m_updating)
        return;
    m_updating = true;
    m_ui->accountField->setText(m_profile->userEmailAddress().value_or(QString()));
    m_ui->accountButton->setText(buttonTitle());
    // Refilling and selecting from code does not emit activated, so folderSelected does not run
    // and the profile's folder is not overwritten.
    m_ui->folderPopUp->clear();
    m_ui->folderPopUp->addItems(availableFolderNames());
    if (m_selectedFolderIndex < m_availableFolders.size())
        m_ui->folderPopUp->setCurrentIndex(int(m_selectedFolderIndex));
    if (QAbstractButton *button = m_resultGroup->button(m_resultSelection))
        button->setChecked(true);
    m_ui->refreshButton->setEnabled(!isLoadingFolders());
    m_updating = false;
}

} // namespace qrx
