/*
 * Ties a profile to its Google account's authorization in the keychain. The e-mail address is the
 * link: it is saved in the dictionary form and, after the output's prefix, names the keychain
 * item, so a profile rebuilt from its dictionary can find its tokens on the first authToken()
 * call. A sign-in goes through m_signIn, from authFlowWithCompletionHandler() by way of the
 * redirect to completeAuth().
 */
#include "GoogleAccountProfile.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

} // namespace

GoogleAccountProfile::GoogleAccountProfile(const Account &account)
    : m_account(account)
{
}

GoogleAccountProfile::GoogleAccountProfile(const Account &account, const QVariantMap &dictionary)
    : m_account(account)
    , m_guid(stringValue(dictionary, NEVER_TRANSLATE("guid")).value_or(QString()))
    , m_userEmail(stringValue(dictionary, NEVER_TRANSLATE("userEmail")))
{
}

void GoogleAccountProfile::serializeAccount(QVariantMap &dictionary) const
{
    // Tests for null, not for empty: a guid that was absent stays absent, while an empty string is
    // written out.
    if (!m_guid.isNull())
        dictionary.insert(key(NEVER_TRANSLATE("guid")), m_guid);
    if (m_userEmail)
        dictionary.insert(key(NEVER_TRANSLATE("userEmail")), *m_userEmail);
}

std::optional<QString> GoogleAccountProfile::stringValue(const QVariantMap &dictionary, const char *name)
{
    // A missing key gives an invalid QVariant, so it fails the type test just as a wrong type
    // does. Nothing is converted: the number 5 is not read as "5".
    const QVariant value = dictionary.value(key(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> GoogleAccountProfile::boolValue(const QVariantMap &dictionary, const char *name)
{
    const QVariant value = dictionary.value(key(name));
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

QString GoogleAccountProfile::keychainName(const QString &email) const
{
    return key(m_account.keychainPrefix) + email;
}

GoogleAuthorizationPtr GoogleAccountProfile::authToken()
{
    if (!m_authToken)
        m_authToken = authTokenFromKeychain();
    return m_authToken;
}

void GoogleAccountProfile::setAuthToken(const GoogleAuthorizationPtr &authorization)
{
    m_authToken = authorization;
    if (!authorization)
        return;
    // Named by the authorization's own address, because during a sign-in m_userEmail still holds
    // the earlier value until this call returns.
    const QString name = keychainName(authorization->userEmail());
    if (m_account.removesItemBeforeStoring)
        GoogleAuthorization::removeFromKeychain(name);
    authorization->storeInKeychain(name);
}

GoogleAuthorizationPtr GoogleAccountProfile::authTokenFromKeychain() const
{
    if (!m_userEmail)
        return nullptr;
    return GoogleAuthorization::loadFromKeychain(keychainName(*m_userEmail));
}

// Clears memory only. The keychain item stays, since other profiles of the account may share it,
// and the guid stays too.
void GoogleAccountProfile::forgetAccount()
{
    m_authToken.reset();
    m_userEmail.reset();
}

QStringList GoogleAccountProfile::scopes() const
{
    return GoogleOAuthClient::openIDScopes() + QStringList{key(m_account.scope)};
}

QRXObjectPtr GoogleAccountProfile::authFlowWithCompletionHandler(QRXAuthCompletion completion)
{
    // The handler goes to a member of this profile, so a strong pointer here could keep the
    // profile alive through itself. The profile must be owned by a shared_ptr, or the weak pointer
    // is empty and a sign-in leaves it unchanged.
    std::weak_ptr<GoogleAccountProfile> weak = weak_from_this();
    return m_signIn.start(scopes(), [weak, completion = std::move(completion)](GoogleAuthorizationPtr authorization,
                                                                               std::optional<QRXError> error) {
        if (std::shared_ptr<GoogleAccountProfile> self = weak.lock(); self && authorization && !error) {
            self->setAuthToken(authorization);
            self->m_userEmail = authorization->userEmail();
        }
        // Runs after the update, so the caller already sees the new account, and runs even when
        // the profile is gone.
        if (completion)
            completion(std::nullopt, error);
    });
}

bool GoogleAccountProfile::awaitsRedirect(const QUrl &redirect) const
{
    return m_signIn.awaitsRedirect(redirect);
}

void GoogleAccountProfile::completeAuth(const std::optional<QVariantMap> &userInfo,
                                        std::function<void(std::optional<QRXError>)> completion)
{
    m_signIn.complete(userInfo, std::move(completion));
}

} // namespace qrx
