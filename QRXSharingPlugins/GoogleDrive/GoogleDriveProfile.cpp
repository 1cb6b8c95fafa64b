#include "GoogleDriveProfile.h"

#include "GoogleDriveAPIUploader.h"

#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

namespace qrx {

QRX_DEFINE_CLASS(GoogleDriveProfile)

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

constexpr GoogleAccountProfile::Account driveAccount{
    .keychainPrefix = GoogleDriveProfile::keychainPrefix,
    .scope = NEVER_TRANSLATE("https://www.googleapis.com/auth/drive"),
    .removesItemBeforeStoring = true,
};

} // namespace

GoogleDriveProfile::GoogleDriveProfile()
    : GoogleAccountProfile(driveAccount)
    , m_openDialogPref(true)
{
}

GoogleDriveProfile::GoogleDriveProfile(const QVariantMap &dictionary)
    : GoogleAccountProfile(driveAccount, dictionary)
    , m_defaultFolderID(stringValue(dictionary, NEVER_TRANSLATE("defaultFolderID")))
    , m_openDialogPref(boolValue(dictionary, NEVER_TRANSLATE("openDialogPref")))
{
}

std::shared_ptr<GoogleDriveProfile> GoogleDriveProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<GoogleDriveProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<GoogleDriveProfile> GoogleDriveProfile::defaultProfile()
{
    return std::make_shared<GoogleDriveProfile>();
}

QVariantMap GoogleDriveProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    serializeAccount(dictionary);
    if (m_defaultFolderID)
        dictionary.insert(key(NEVER_TRANSLATE("defaultFolderID")), *m_defaultFolderID);
    if (m_openDialogPref)
        dictionary.insert(key(NEVER_TRANSLATE("openDialogPref")), *m_openDialogPref);
    return dictionary;
}

bool GoogleDriveProfile::folderIDIsInvalid() const
{
    return !m_defaultFolderID || m_defaultFolderID->isEmpty()
           || *m_defaultFolderID == QLatin1String(GoogleDriveAPIUploader::badFolderID);
}

QString GoogleDriveProfile::keychainNameForEmail(const QString &email)
{
    return key(keychainPrefix) + email;
}

GoogleAuthorizationPtr GoogleDriveProfile::authTokenFromKeychainForName(const QString &name)
{
    return GoogleAuthorization::loadFromKeychain(name);
}

QStringList GoogleDriveProfile::accountList()
{
    return QRXUserDefaults::standardUserDefaults().objectForKey(key(accountListKey)).toStringList();
}

void GoogleDriveProfile::setAccountList(const QStringList &names)
{
    QRXUserDefaults::standardUserDefaults().setObject(QVariantList(names.cbegin(), names.cend()), key(accountListKey));
}

void GoogleDriveProfile::addToAccountList() const
{
    const QString name = keychainNameForEmail(userEmail().value_or(QString()));
    QStringList names = accountList();
    if (names.contains(name))
        return;
    names.append(name);
    setAccountList(names);
}

void GoogleDriveProfile::signOut()
{
    if (const std::optional<QString> email = userEmail()) {
        const QString name = keychainNameForEmail(*email);
        GoogleAuthorization::removeFromKeychain(name);
        QStringList names = accountList();
        names.removeAll(name);
        setAccountList(names);
    }
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(nullptr);
    forgetAccount();
}

} // namespace qrx
