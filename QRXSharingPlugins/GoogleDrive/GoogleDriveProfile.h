#pragma once

#include <QRXSharing/Google/GoogleAuthorization.h>
#include <QRXSharing/Google/GoogleSignInFlow.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QStringList>

#include <memory>
#include <optional>

namespace qrx {

// One configured Google Drive destination: the signed-in account's e-mail address, the default
// folder, whether to show the options window before each upload, and the account's authorization.
// The authorization never enters the dictionary form; it lives in the keychain item
// "Framix.googledrive:" + e-mail address, one per account, shared by every profile of the account.
// User defaults list the item names of the accounts that have signed in on this machine.
class GoogleDriveProfile : public QRXSharingProfileProtocol,
                           public QRXSharingProfileSignOutProtocol,
                           public QRXSharingProfileAuthFlowProtocol,
                           public QRXSharingProfileRedirectProtocol,
                           public std::enable_shared_from_this<GoogleDriveProfile>
{
    QRX_OBJECT(GoogleDriveProfile)

public:
    static constexpr char keychainPrefix[] = "Framix.googledrive:";
    static constexpr char accountListKey[] = "Google_Drive_Account_List";

    // openDialogPref YES, everything else unset.
    GoogleDriveProfile();
    // Fields of the dictionary form; values of another type are skipped.
    explicit GoogleDriveProfile(const QVariantMap &dictionary);

    static std::shared_ptr<GoogleDriveProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<GoogleDriveProfile> defaultProfile();

    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    std::optional<QString> defaultFolderID() const { return m_defaultFolderID; }
    void setDefaultFolderID(const std::optional<QString> &id) { m_defaultFolderID = id; }
    std::optional<QString> userEmail() const { return m_userEmail; }
    void setUserEmail(const std::optional<QString> &email) { m_userEmail = email; }
    // Unset counts as NO.
    bool openDialogPref() const { return m_openDialogPref.value_or(false); }
    void setOpenDialogPref(bool open) { m_openDialogPref = open; }

    // Unset, the empty string or "bad".
    bool folderIDIsInvalid() const;

    // The held authorization; loaded from the keychain when none is held (a miss is tried again).
    GoogleAuthorizationPtr authToken();
    // Keeps the authorization; one is also stored (replacing the item) under the prefix plus the
    // e-mail address it reports itself.
    void setAuthToken(const GoogleAuthorizationPtr &authorization);
    GoogleAuthorizationPtr authTokenFromKeychain() const;
    static GoogleAuthorizationPtr authTokenFromKeychainForName(const QString &name);
    static QString keychainNameForEmail(const QString &email);

    // The browser sign-in with the OpenID and Drive scopes; see GoogleSignInFlow.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The redirect of the running sign-in (it carries its state).
    bool awaitsRedirect(const QUrl &redirect) const override;
    // The host's hand-back of a sign-in; `completion` gets its error (none: signed in).
    void completeAuth(const std::optional<QVariantMap> &userInfo, std::function<void(std::optional<QRXError>)> completion);
    void signOut() override;

    // The account list in user defaults (absent: empty).
    static QStringList accountList();
    static void setAccountList(const QStringList &names);
    // Appends this profile's item name unless the list holds it already.
    void addToAccountList() const;

    static const QStringList &scopes();

private:
    QString m_guid;
    std::optional<QString> m_defaultFolderID;
    std::optional<QString> m_userEmail;
    std::optional<bool> m_openDialogPref;
    GoogleAuthorizationPtr m_authToken;
    GoogleSignInFlow m_signIn;
};

} // namespace qrx
