/*
 * Keeps one account's settings and finds its authorization. Settings travel through the dictionary
 * form, while the authorization is cached in m_authToken and backed by a keychain item whose name
 * is built from the e-mail address. A browser sign-in runs in m_signIn; when it succeeds it fills
 * both the authorization and the address, and signing out clears both along with the keychain
 * item, the account list entry and the shared uploader's authorization.
 */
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

std::optional<QString> stringValue(const QVariantMap &dictionary, const char *name)
{
    const QVariant value = dictionary.value(key(name));
    // The stored type is tested because toString() would also turn a number or a bool into text. A
    // missing key gives an invalid QVariant and fails the same test.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

GoogleDriveProfile::GoogleDriveProfile()
    : m_openDialogPref(true)
{
}

// Unlike the default constructor, this one leaves the options window preference unset when the
// dictionary lacks it, and openDialogPref() then reads as false.
GoogleDriveProfile::GoogleDriveProfile(const QVariantMap &dictionary)
{
    if (std::optional<QString> guid = stringValue(dictionary, NEVER_TRANSLATE("guid")))
        m_guid = *guid;
    m_defaultFolderID = stringValue(dictionary, NEVER_TRANSLATE("defaultFolderID"));
    m_userEmail = stringValue(dictionary, NEVER_TRANSLATE("userEmail"));
    const QVariant openDialog = dictionary.value(key(NEVER_TRANSLATE("openDialogPref")));
    if (openDialog.typeId() == QMetaType::Bool)
        m_openDialogPref = openDialog.toBool();
}

std::shared_ptr<GoogleDriveProfile> GoogleDriveProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<GoogleDriveProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<GoogleDriveProfile> GoogleDriveProfile::defaultProfile()
{
    return std::make_shared<GoogleDriveProfile>();
}

// Fields that are unset leave no key, so a preference never set stays distinct from one stored as
// false after a round trip.
QVariantMap GoogleDriveProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    if (!m_guid.isNull())
        dictionary.insert(key(NEVER_TRANSLATE("guid")), m_guid);
    if (m_defaultFolderID)
        dictionary.insert(key(NEVER_TRANSLATE("defaultFolderID")), *m_defaultFolderID);
    if (m_openDialogPref)
        dictionary.insert(key(NEVER_TRANSLATE("openDialogPref")), *m_openDialogPref);
    if (m_userEmail)
        dictionary.insert(key(NEVER_TRANSLATE("userEmail")), *m_userEmail);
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

GoogleAuthorizationPtr GoogleDriveProfile::authToken()
{
    if (!m_authToken)
        m_authToken = authTokenFromKeychain();
    return m_authToken;
}

// A null authorization only drops the cached one. The keychain item stays, so the next authToken()
// call loads it again if the e-mail address is set.
void GoogleDriveProfile::setAuthToken(const GoogleAuthorizationPtr &authorization)
{
    m_authToken = authorization;
    if (!authorization)
        return;
    // The name uses the address the authorization reports, because during a sign-in m_userEmail is
    // updated only after this call.
    const QString name = keychainNameForEmail(authorization->userEmail());
    GoogleAuthorization::removeFromKeychain(name);
    authorization->storeInKeychain(name);
}

GoogleAuthorizationPtr GoogleDriveProfile::authTokenFromKeychain() const
{
    if (!m_userEmail)
        return nullptr;
    return authTokenFromKeychainForName(keychainNameForEmail(*m_userEmail));
}

GoogleAuthorizationPtr GoogleDriveProfile::authTokenFromKeychainForName(const QString &name)
{
    return GoogleAuthorization::loadFromKeychain(name);
}

const QStringList &GoogleDriveProfile::scopes()
{
    static const QStringList all = GoogleOAuthClient::openIDScopes()
                                   + QStringList{QStringLiteral(NEVER_TRANSLATE("https://www.googleapis.com/auth/drive"))};
    return all;
}

QRXObjectPtr GoogleDriveProfile::authFlowWithCompletionHandler(QRXAuthCompletion completion)
{
    // A weak pointer, because m_signIn is a member: a handler kept there with a shared pointer
    // would make the profile keep itself alive.
    std::weak_ptr<GoogleDriveProfile> weak = weak_from_this();
    return m_signIn.start(scopes(), [weak, completion = std::move(completion)](GoogleAuthorizationPtr authorization,
                                                                               std::optional<QRXError> error) {
        // Without an authorization, or with an error, the profile keeps its earlier account. The
        // completion below runs in every case, even when the profile is gone.
        if (std::shared_ptr<GoogleDriveProfile> self = weak.lock(); self && authorization && !error) {
            self->setAuthToken(authorization);
            self->m_userEmail = authorization->userEmail();
        }
        if (completion)
            completion(std::nullopt, error);
    });
}

void GoogleDriveProfile::completeAuth(const std::optional<QVariantMap> &userInfo,
                                      std::function<void(std::optional<QRXError>)> completion)
{
    // The sign-in's state lives in this object's m_signIn, so starting, matching the redirect and
    // completing must all go to the same profile object.
    m_signIn.complete(userInfo, std::move(completion));
}

bool GoogleDriveProfile::awaitsRedirect(const QUrl &redirect) const
{
    return m_signIn.awaitsRedirect(redirect);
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
    const QString name = keychainNameForEmail(m_userEmail.value_or(QString()));
    QStringList names = accountList();
    if (names.contains(name))
        return;
    names.append(name);
    setAccountList(names);
}

// The address is cleared last, since the keychain item and the list entry are both found through
// it. The guid, default folder and window preference survive. With no address left, authToken()
// finds nothing to load and returns null.
void GoogleDriveProfile::signOut()
{
    if (m_userEmail) {
        const QString name = keychainNameForEmail(*m_userEmail);
        GoogleAuthorization::removeFromKeychain(name);
        QStringList names = accountList();
        names.removeAll(name);
        setAccountList(names);
    }
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(nullptr);
    m_authToken.reset();
    m_userEmail.reset();
}

} // namespace qrx
