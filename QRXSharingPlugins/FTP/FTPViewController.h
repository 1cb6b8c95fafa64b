#pragma once

#include "FTPDelegate.h"
#include "FTPServer.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QColor>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

class QAbstractButton;

namespace Ui {
class FTPViewController;
}

namespace qrx {

class FTPManager;
class FTPProfile;

// The FTP output's settings: server, port, folder, login, whether the password is kept in the
// keychain, the link put on the clipboard after an upload with its custom code, and a login test.
// Edits go to the profile as they are made (the password when its field is left, or when the
// profile is asked for). Main thread only.
class FTPViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(FTPViewController)

public:
    // The port field accepts whole numbers in this range.
    static constexpr qint64 kMinimumPort = 1;
    static constexpr qint64 kMaximumPort = FTPServer::kHighestPort;

    // With a new profile.
    FTPViewController();
    explicit FTPViewController(const QRXProfilePtr &profile);
    // The mode is not used.
    FTPViewController(const QRXProfilePtr &profile, bool setupMode);
    ~FTPViewController() override;

    QWidget *prefsView() override;
    // The host's help book at the anchor "output".
    void showHelp() override;
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override;
    // Shows the profile (a new one for none).
    void setProfile(const QRXProfilePtr &profile) override;

    std::optional<QString> password();
    void setPassword(const std::optional<QString> &password);
    bool storePasswordInKeychain() const;
    // Switching on stores the current password as the profile's keychain item (or deletes the item
    // when there is none); switching off deletes the item. Nothing happens for the current value.
    void setStorePasswordInKeychain(bool store);

    // The login test's result: "Connection Successful" in green or "Connection Failed" in red.
    void requestDidFinish(const FTPOutcome &outcome);

    static QString errorTestServer();
    static QString errorTestDirectory();

    Ui::FTPViewController &ui() { return *m_ui; }
    // The colour of the login test's message.
    static QColor successColor();
    static QColor failureColor();

public Q_SLOTS:
    // Shows the custom code editor only for clipboard option 3.
    void clipboardOptionChanged();
    // Copies the custom code field into the profile.
    void customCodeChanged();
    // Inserts the button's placeholder at the start of the field's selection (position 0 when the
    // field is not being edited) and puts the cursor after it.
    void customCodeButtonClicked(QAbstractButton *sender);
    void testConnectionClicked();
    // The port field's rule: the integer the text starts with, brought into the port range; an
    // empty field leaves the port unset (21).
    void portFieldEdited();

private:
    void setUpView();
    void applyPasswordEdit();
    void showProfile();
    // The profile's last keychain failure, next to the keychain option; hidden when there is none.
    void showKeychainStatus();

    std::unique_ptr<Ui::FTPViewController> m_ui;
    std::shared_ptr<FTPProfile> m_profile;
    // The transport's delegate: it is held weakly there, and this controller is not shared.
    std::shared_ptr<FTPDelegate> m_delegateForwarder;
    std::unique_ptr<FTPManager> m_ftpManager;
    bool m_passwordEdited = false;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
