#pragma once

#include "GoogleAuthorization.h"
#include "GoogleSignInFlow.h"

#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// What the profiles of the Google outputs share: the guid, the signed-in account's e-mail address,
// the account's authorization and the browser sign-in. The authorization never enters the
// dictionary form; it lives in the keychain item named by the output's prefix and the account's
// e-mail address, one per account, shared by every profile of the output for that account. Each
// output's profile adds its own settings, its own dictionary keys and its sign-out.
class GoogleAccountProfile : public QRXSharingProfileProtocol,
                             public QRXSharingProfileSignOutProtocol,
                             public QRXSharingProfileAuthFlowProtocol,
                             public QRXSharingProfileRedirectProtocol,
                             public std::enable_shared_from_this<GoogleAccountProfile>
{
public:
    // What one output's accounts differ in.
    struct Account
    {
        // The keychain item name before the account's e-mail address.
        const char *keychainPrefix;
        // The scope of the output's own API, asked for after the OpenID scopes.
        const char *scope;
        // Whether storing an authorization first removes the item of that name.
        bool removesItemBeforeStoring;
    };

    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    std::optional<QString> userEmail() const { return m_userEmail; }
    void setUserEmail(const std::optional<QString> &email) { m_userEmail = email; }

    // The held authorization; loaded from the keychain when none is held (a miss is tried again).
    GoogleAuthorizationPtr authToken();
    // Keeps the authorization; one is also stored under the prefix plus the e-mail address it
    // reports itself. Setting none only forgets it in memory.
    void setAuthToken(const GoogleAuthorizationPtr &authorization);
    // None without an e-mail address.
    GoogleAuthorizationPtr authTokenFromKeychain() const;
    // The output's prefix plus the e-mail address.
    QString keychainName(const QString &email) const;

    // The OpenID scopes and the output's own.
    QStringList scopes() const;
    // The browser sign-in; see GoogleSignInFlow. Once signed in, the profile holds the account's
    // authorization and e-mail address.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The redirect of the running sign-in (it carries its state).
    bool awaitsRedirect(const QUrl &redirect) const override;
    // The host's hand-back of a sign-in; `completion` gets its error (none: signed in).
    void completeAuth(const std::optional<QVariantMap> &userInfo, std::function<void(std::optional<QRXError>)> completion);

protected:
    explicit GoogleAccountProfile(const Account &account);
    // "guid" and "userEmail" of the dictionary form; values of another type are skipped.
    GoogleAccountProfile(const Account &account, const QVariantMap &dictionary);

    // Writes "guid" and "userEmail", each when set.
    void serializeAccount(QVariantMap &dictionary) const;
    // Forgets the authorization and the e-mail address.
    void forgetAccount();

    // The dictionary form's value under `key` when it has the type, else none.
    static std::optional<QString> stringValue(const QVariantMap &dictionary, const char *key);
    static std::optional<bool> boolValue(const QVariantMap &dictionary, const char *key);

private:
    Account m_account;
    QString m_guid;
    std::optional<QString> m_userEmail;
    GoogleAuthorizationPtr m_authToken;
    GoogleSignInFlow m_signIn;
};

} // namespace qrx
