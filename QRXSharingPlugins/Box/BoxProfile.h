#pragma once

#include "BoxAuthObject.h"
#include "BoxFolderInfo.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// One configured Box destination: the signed-in account, the destination folder, whether to ask
// before each upload, and the account's OAuth tokens. The tokens never enter the dictionary form;
// they live in one keychain item per account (service "Velmarine Box Plugin", account the login),
// shared by every profile of that account.
//
// Sign-in runs through the host: authFlowWithCompletionHandler() opens the authorize page with a
// fresh state, the host hands the redirect back, and completeAuth() checks the state, keeps the code
// and starts the chain (token exchange, user lookup, the output's own folder "Velmarine").
//
// Main thread: the web replies of the chain arrive there too.
class BoxProfile : public QRXSharingProfileProtocol,
                   public QRXSharingProfileSignOutProtocol,
                   public QRXSharingProfileAuthFlowProtocol,
                   public QRXSharingProfileRedirectProtocol,
                   public std::enable_shared_from_this<BoxProfile>
{
    QRX_OBJECT(BoxProfile)

public:
    static constexpr char accountNameKey[] = "accountNameKey";
    static constexpr char userIDKey[] = "userIDKey";
    static constexpr char currentFolderKey[] = "currentFolderKey";
    static constexpr char createdVelmarineFolderKey[] = "createdVelmarineFolderKey";
    static constexpr char openDialogPrefKey[] = "openDialogPrefKey";
    static constexpr char authObjectKey[] = "authObjectKey";
    static constexpr char keychainName[] = "Velmarine Box Plugin";
    static constexpr char velmarineFolderName[] = "Velmarine";

    using Completion = std::function<void()>;

    BoxProfile() = default;
    // Fields of the dictionary form; values of another type are skipped. The current folder is read
    // only when the dictionary names an account.
    explicit BoxProfile(const QVariantMap &dictionary);

    static std::shared_ptr<BoxProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<BoxProfile> defaultProfile();

    // The dictionary form; also writes the keychain record.
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    // A new state, and the authorize page opened in the browser. Never calls the handler.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The host's hand-back ({"response": redirect URL}): accepted only with the pending state.
    // Answers isSignedIn(). The completion runs once, at the end of the sign-in chain (also when the
    // chain stops early), or at once when the hand-back holds no redirect with a query.
    bool completeAuth(const QVariantMap &userInfo, Completion completion);
    // A sign-in is pending and the redirect's query carries its state (the last "state" decides).
    bool awaitsRedirect(const QUrl &redirect) const override;
    // Refreshes the access token when less than a minute is left, then runs the completion.
    void refreshTokenIfNeeded(Completion completion);
    void signOut() override;

    // A code has been accepted, or the token set (possibly from the keychain) has an access token.
    bool isSignedIn();

    // The token set; loaded from the keychain when no token is held.
    BoxAuthObject authObject();
    void setAuthObject(const BoxAuthObject &authObject) { m_authObject = authObject; }

    std::optional<QString> authCode() const { return m_authCode; }
    // A code starts the token exchange; none clears the access token.
    void setAuthCode(const std::optional<QString> &code);

    QString userAccount() const { return m_userAccount; }
    void setUserAccount(const QString &account) { m_userAccount = account; }
    QString userID() const { return m_userID; }
    void setUserID(const QString &id) { m_userID = id; }
    BoxFolderInfoPtr currentFolder() const { return m_currentFolder; }
    void setCurrentFolder(const BoxFolderInfoPtr &folder) { m_currentFolder = folder; }
    bool createdVelmarineFolder() const { return m_createdVelmarineFolder; }
    void setCreatedVelmarineFolder(bool created) { m_createdVelmarineFolder = created; }
    bool openDialogPref() const { return m_openDialogPref; }
    void setOpenDialogPref(bool open) { m_openDialogPref = open; }
    QString authState() const { return m_authState; }

    void readSecureDataFromKeychain();
    void writeSecureDataToKeychain();
    // The user and the destination folder after a token exchange; ends the sign-in chain.
    void loadUserProfile();

private:
    void finishSignIn();

    QString m_guid;
    std::optional<QString> m_authCode;
    QString m_userAccount;
    QString m_userID;
    BoxFolderInfoPtr m_currentFolder;
    bool m_createdVelmarineFolder = false;
    bool m_openDialogPref = true;
    QString m_authState;
    Completion m_completion;
    BoxAuthObject m_authObject;
};

} // namespace qrx
