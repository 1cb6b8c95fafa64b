#pragma once

#include "DropboxClient.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// One configured Dropbox destination: the linked account (its id and display name), the default
// folder and whether to ask for options before every upload. The account's tokens live with the
// linked accounts (DropboxClientsManager), never in the dictionary form. Main thread.
class DropboxProfile : public QRXSharingProfileProtocol,
                       public QRXSharingProfileSignOutProtocol,
                       public QRXSharingProfileAuthFlowProtocol,
                       public QRXSharingCrossAppSerializationProtocol,
                       public QRXSharingProfileRedirectProtocol,
                       public std::enable_shared_from_this<DropboxProfile>
{
    QRX_OBJECT(DropboxProfile)

public:
    static constexpr char defaultFolderNameKey[] = "defaultFolderName";
    static constexpr char openDialogPrefKey[] = "openDialogPref";
    static constexpr char createdVelmarineFolderKey[] = "createVelmarineFolder";
    static constexpr char userNameKey[] = "dropboxUserName";
    static constexpr char userIdKey[] = "dropboxUserId";
    static constexpr char velmarineFolderPath[] = "/Velmarine";
    // The name that stands for the root of the user's Dropbox.
    static constexpr char rootFolderName[] = "Dropbox";

    using Completion = std::function<void()>;

    // Every string unset, both flags off.
    DropboxProfile() = default;
    // Values of another type are skipped.
    explicit DropboxProfile(const QVariantMap &dictionary);

    static std::shared_ptr<DropboxProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    // Asks for options before each upload.
    static std::shared_ptr<DropboxProfile> defaultProfile();

    QVariantMap serializeToDictionary() override;
    QVariantMap dictionaryRepresentation() const override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }
    // The sign-in is started by the settings view or the share itself; this never calls the handler.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The redirect of the pending sign-in (DropboxClientsManager::awaitsRedirect).
    bool awaitsRedirect(const QUrl &redirect) const override;
    // Forgets every linked Dropbox account (not only this profile's) and the folder settings.
    void signOut() override;

    // The settings without the guid.
    std::shared_ptr<DropboxProfile> copy() const;

    // The authorized client of the linked account, or none.
    std::shared_ptr<DropboxUserClient> userClient() const;
    bool isSignedIn() const;

    // Makes sure "/Velmarine" exists once per linked account; the completion always runs once.
    void createVelmarineFolder(Completion completion);
    // Creates the default folder; the completion runs on any reply.
    void createCurrentFolder(Completion completion);

    std::optional<QString> userName() const { return m_userName; }
    void setUserName(const std::optional<QString> &name) { m_userName = name; }
    std::optional<QString> userId() const { return m_userId; }
    void setUserId(const std::optional<QString> &id) { m_userId = id; }
    std::optional<QString> defaultFolderName() const { return m_defaultFolderName; }
    void setDefaultFolderName(const std::optional<QString> &name) { m_defaultFolderName = name; }
    bool openDialogPref() const { return m_openDialogPref; }
    void setOpenDialogPref(bool open) { m_openDialogPref = open; }
    bool createdVelmarineFolder() const { return m_createdVelmarineFolder; }
    void setCreatedVelmarineFolder(bool created) { m_createdVelmarineFolder = created; }

private:
    QString m_guid;
    std::optional<QString> m_userName;
    std::optional<QString> m_userId;
    std::optional<QString> m_defaultFolderName;
    bool m_openDialogPref = false;
    bool m_createdVelmarineFolder = false;
};

} // namespace qrx
