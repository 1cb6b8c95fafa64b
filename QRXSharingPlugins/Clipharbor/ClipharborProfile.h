#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QMutex>
#include <QStringList>

#include <optional>

namespace qrx {

// A destination on the hosting service: the signed-in cloud account's e-mail address and name,
// the folder that receives uploads and the sharing options. The account's access token is kept in
// memory only. Thread-safe.
class ClipharborProfile : public QRXSharingProfileProtocol, public QRXSharingProfileAuthFlowProtocol
{
    QRX_OBJECT(ClipharborProfile)

public:
    enum PasteType : qint32 { PasteLink = 0, PasteEmbedCode = 1 };

    // The defaults: the host application's name as folder, commenting allowed, a link.
    ClipharborProfile();
    explicit ClipharborProfile(const QVariantMap &dictionary);

    static std::shared_ptr<ClipharborProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<ClipharborProfile> defaultProfile();
    // The settings and the token; no guid.
    std::shared_ptr<ClipharborProfile> copy() const;

    QVariantMap serializeToDictionary() override;
    QString guid() const override;
    void setGuid(const QString &guid) override;
    bool isValid() const override { return true; }

    // Starts the browser sign-in of the active cloud account; the result shows only as the
    // account's status. The completion is never called.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;

    QString profileName() const;
    std::optional<QString> userEmailAddress() const;
    void setUserEmailAddress(const std::optional<QString> &address);
    std::optional<QString> destinationFolder() const;
    void setDestinationFolder(const std::optional<QString> &folder);
    std::optional<QString> userName() const;
    void setUserName(const std::optional<QString> &name);
    std::optional<QString> authCode() const;
    void setAuthCode(const std::optional<QString> &token);
    bool storePasswordInKeychain() const;
    void setStorePasswordInKeychain(bool store);
    bool allowCommenting() const;
    void setAllowCommenting(bool allow);
    bool emailCommentingNotifications() const;
    void setEmailCommentingNotifications(bool notify);
    bool folderAbleToEmbed() const;
    void setFolderAbleToEmbed(bool able);
    // A stored 2 reads (and is stored) as 0.
    qint32 pasteType();
    void setPasteType(qint32 type);

    // Account tests, through the active cloud account.
    bool isOffline() const;
    bool loggedIn() const;
    bool authorizedForAllScopes() const;
    static QStringList requiredScopes();

    // The modal "authentication required" alert (main thread). "Sign In" signs the account out and
    // answers true.
    bool notifyOfClipharborRequiredReAuthSignoutOnAccept();
    static void logOutOfVelmarineAccount();

private:
    mutable QMutex m_mutex;
    std::optional<QString> m_userEmailAddress;
    std::optional<QString> m_destinationFolder;
    std::optional<QString> m_userName;
    std::optional<QString> m_authCode;
    bool m_storePasswordInKeychain = true;
    bool m_allowCommenting = true;
    bool m_emailCommentingNotifications = false;
    bool m_folderAbleToEmbed = true;
    qint32 m_pasteType = PasteLink;
    QString m_guid;
};

} // namespace qrx
