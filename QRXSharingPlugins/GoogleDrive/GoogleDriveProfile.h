#pragma once

#include <QRXSharing/Google/GoogleAccountProfile.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <QStringList>

#include <memory>
#include <optional>

namespace qrx {

// One configured Google Drive destination: the signed-in account (see GoogleAccountProfile), the
// default folder and whether to show the options window before each upload. The account's
// authorization lives in the keychain item "Framix.googledrive:" + e-mail address; storing one
// replaces the item (it is removed first). Sign-in asks for the OpenID and Drive scopes. User
// defaults list the item names of the accounts that have signed in on this machine.
class GoogleDriveProfile : public GoogleAccountProfile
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

    std::optional<QString> defaultFolderID() const { return m_defaultFolderID; }
    void setDefaultFolderID(const std::optional<QString> &id) { m_defaultFolderID = id; }
    // Unset counts as NO.
    bool openDialogPref() const { return m_openDialogPref.value_or(false); }
    void setOpenDialogPref(bool open) { m_openDialogPref = open; }

    // Unset, the empty string or "bad".
    bool folderIDIsInvalid() const;

    static GoogleAuthorizationPtr authTokenFromKeychainForName(const QString &name);
    static QString keychainNameForEmail(const QString &email);

    // Forgets the account (its item name leaves the account list) and always clears the
    // uploader's authorization.
    void signOut() override;

    // The account list in user defaults (absent: empty).
    static QStringList accountList();
    static void setAccountList(const QStringList &names);
    // Appends this profile's item name unless the list holds it already.
    void addToAccountList() const;

private:
    std::optional<QString> m_defaultFolderID;
    std::optional<bool> m_openDialogPref;
};

} // namespace qrx
