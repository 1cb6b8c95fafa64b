#pragma once

#include <QRXSharing/Google/GoogleAuthorization.h>
#include <QRXSharing/Google/GoogleSignInFlow.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <memory>
#include <optional>

namespace qrx {

// One configured YouTube destination: the signed-in account's e-mail address, the privacy of
// uploaded videos, whether the upload notice has been accepted, whether to upload without the
// options window, and the account's authorization. The authorization never enters the dictionary
// form; it lives in the keychain item "Framix.youtube:" + e-mail address, one per account.
class YouTubeProfile : public QRXSharingProfileProtocol,
                       public QRXSharingProfileSignOutProtocol,
                       public QRXSharingProfileAuthFlowProtocol,
                       public QRXSharingProfileRedirectProtocol,
                       public std::enable_shared_from_this<YouTubeProfile>
{
    QRX_OBJECT(YouTubeProfile)

public:
    static constexpr char keychainPrefix[] = "Framix.youtube:";

    enum ShareAccess : qint64 { publicAccess = 0, unlistedAccess = 1, privateAccess = 2 };

    YouTubeProfile() = default;
    // Fields of the dictionary form; values of another type are skipped.
    explicit YouTubeProfile(const QVariantMap &dictionary);

    static std::shared_ptr<YouTubeProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<YouTubeProfile> defaultProfile();

    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    std::optional<QString> userEmail() const { return m_userEmail; }
    void setUserEmail(const std::optional<QString> &email) { m_userEmail = email; }
    // 0 public, 1 unlisted, 2 private; unset counts as public.
    std::optional<qint64> shareAccess() const { return m_shareAccess; }
    void setShareAccess(const std::optional<qint64> &access) { m_shareAccess = access; }
    bool shownLegalText() const { return m_shownLegalText; }
    void setShownLegalText(bool shown) { m_shownLegalText = shown; }
    bool uploadWithoutPrompting() const { return m_uploadWithoutPrompting; }
    void setUploadWithoutPrompting(bool without) { m_uploadWithoutPrompting = without; }

    // The held authorization; loaded from the keychain when none is held (a miss is tried again).
    GoogleAuthorizationPtr authToken();
    // Keeps the authorization; one is also stored under the prefix plus the e-mail address it
    // reports itself.
    void setAuthToken(const GoogleAuthorizationPtr &authorization);
    GoogleAuthorizationPtr authTokenFromKeychain() const;
    static QString keychainNameForEmail(const QString &email);

    // The browser sign-in with the OpenID and YouTube scopes; see GoogleSignInFlow.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The redirect of the running sign-in (it carries its state).
    bool awaitsRedirect(const QUrl &redirect) const override;
    // The host's hand-back of a sign-in; `completion` gets its error (none: signed in).
    void completeAuth(const std::optional<QVariantMap> &userInfo, std::function<void(std::optional<QRXError>)> completion);
    // Without an e-mail address nothing happens.
    void signOut() override;

    static const QStringList &scopes();

private:
    QString m_guid;
    std::optional<QString> m_userEmail;
    std::optional<qint64> m_shareAccess;
    bool m_shownLegalText = false;
    bool m_uploadWithoutPrompting = false;
    GoogleAuthorizationPtr m_authToken;
    GoogleSignInFlow m_signIn;
};

} // namespace qrx
