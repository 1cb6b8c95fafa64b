#pragma once

#include <QRXSharing/Cloud/QRXAccount.h>
#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QVariantList>

#include <memory>

class QButtonGroup;

namespace Ui {
class ClipharborViewController;
}

namespace qrx {

class ClipharborProfile;

// The hosting-service output's settings: the cloud account (sign in or out through the host), the
// folder that receives uploads and whether the link or the embed code is copied. Main thread; the
// account's status changes are handled there whatever thread reports them, and the folder list is
// fetched on a worker so the window never waits on the network.
class ClipharborViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(ClipharborViewController)

public:
    explicit ClipharborViewController(const QRXProfilePtr &profile);
    ClipharborViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~ClipharborViewController() override;

    QWidget *prefsView() override;
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    // The edited profile with the chosen folder and result written into it.
    QRXProfilePtr profile() override;
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &delegate) override { m_authDelegate = delegate; }

    // Folder records ("title", "accessLevel", "canEmbed"), the saved folder included.
    QVariantList availableFolders() const { return m_availableFolders; }
    QStringList availableFolderNames() const;
    bool isLoggedIn() const { return m_isLoggedIn; }
    qint32 resultSelection() const { return m_resultSelection; }
    void setResultSelection(qint32 selection);
    qsizetype selectedFolderIndex() const { return m_selectedFolderIndex; }
    QString buttonTitle() const;
    // True while the folder list is being fetched.
    bool isLoadingFolders() const { return m_loadingGeneration != 0; }

    Ui::ClipharborViewController &ui() { return *m_ui; }

    // The first record whose title equals the name ignoring case; -1 when none.
    static qsizetype indexOfFolder(const QString &name, const QVariantList &folders);

public Q_SLOTS:
    void changeAccount();
    void refreshFolderList();
    void folderSelected(int index);
    void refreshAccountForStatus(quint32 status);

private:
    void init();
    void observeAccount();
    void handleQRXAccountSignedIn();
    void handleQRXAccountSignedOut();
    void showLoginPrompt();
    void authenticateWithPrompting(bool prompting);
    // Drops the list and builds it again: the saved folder at once, the account's folders when
    // the fetch returns.
    void rebuildFolderList();
    void foldersArrived(quint64 generation, const QVariantList &records);
    void updateView();

    std::unique_ptr<Ui::ClipharborViewController> m_ui;
    QButtonGroup *m_resultGroup = nullptr;
    std::shared_ptr<ClipharborProfile> m_profile;
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    QVariantList m_availableFolders;
    bool m_isLoggedIn = false;
    qint32 m_resultSelection = 0;
    qsizetype m_selectedFolderIndex = 0;
    quint64 m_observerId = 0;
    std::weak_ptr<QRXAccount> m_observedAccount;
    quint64 m_generation = 0;
    quint64 m_loadingGeneration = 0;
    bool m_updating = false;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
