/*
 * Holds one YouTube account: its settings, which go to and from a dictionary, and its Google
 * authorization, which goes to the keychain instead. The email links the two, since it is saved
 * with the settings and names the keychain item. Signing in sets both, and after a restart
 * authToken uses the restored email to load the authorization on first use.
 */
#include "YouTubeProfile.h"

#include "YouTubeServiceAPI.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

QRX_DEFINE_CLASS(YouTubeProfile)

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

// An absent entry and one of another type both give none, so a number is never turned into text.
std::optional<QString> stringValue(const QVariantMap &dictionary, const char *name)
{
    const QVariant value = dictionary.value(key(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Accepts the integer types a stored number may come back as. A bool, a double such as 2.0 or the
// string "2" does not count, although QVariant could convert them.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

// Tolerates partial or damaged settings: an entry that is missing or has the wrong type leaves its
// member at the initial value, and the others are still read.
YouTubeProfile::YouTubeProfile(const QVariantMap &dictionary)
{
    if (std::optional<QString> guid = stringValue(dictionary, NEVER_TRANSLATE("guid")))
        m_guid = *guid;
    m_userEmail = stringValue(dictionary, NEVER_TRANSLATE("userEmail"));
    const QVariant access = dictionary.value(key(NEVER_TRANSLATE("shareAccess")));
    if (isInteger(access))
        m_shareAccess = access.toLongLong();
    const QVariant shown = dictionary.value(key(NEVER_TRANSLATE("shownLegalText")));
    if (shown.typeId() == QMetaType::Bool)
        m_shownLegalText = shown.toBool();
    const QVariant without = dictionary.value(key(NEVER_TRANSLATE("uploadWithoutPrompt")));
    if (without.typeId() == QMetaType::Bool)
        m_uploadWithoutPrompting = without.toBool();
}

std::shared_ptr<YouTubeProfile> YouTubeProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // No dictionary is treated as an empty one, which leaves the members at their initial values.
    return std::make_shared<YouTubeProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<YouTubeProfile> YouTubeProfile::defaultProfile()
{
    return std::make_shared<YouTubeProfile>();
}

QVariantMap YouTubeProfile::serializeToDictionary()
{
    // The two flags are written every time, the other entries only when they are set, so that
    // reading the dictionary back restores "not set" as well. The authorization is left out on
    // purpose: it belongs in the keychain.
    QVariantMap dictionary{{key(NEVER_TRANSLATE("shownLegalText")), m_shownLegalText},
                           {key(NEVER_TRANSLATE("uploadWithoutPrompt")), m_uploadWithoutPrompting}};
    if (!m_guid.isNull())
        dictionary.insert(key(NEVER_TRANSLATE("guid")), m_guid);
    if (m_userEmail)
        dictionary.insert(key(NEVER_TRANSLATE("userEmail")), *m_userEmail);
    if (m_shareAccess)
        dictionary.insert(key(NEVER_TRANSLATE("shareAccess")), *m_shareAccess);
    return dictionary;
}

QString YouTubeProfile::keychainNameForEmail(const QString &email)
{
    // One keychain item per email, so profiles of different accounts do not overwrite each other.
    return key(keychainPrefix) + email;
}

GoogleAuthorizationPtr YouTubeProfile::authToken()
{
    // Loaded once and then kept. When nothing is found the member stays null, and the next call
    // looks in the keychain again.
    if (!m_authToken)
        m_authToken = authTokenFromKeychain();
    return m_authToken;
}

void YouTubeProfile::setAuthToken(const GoogleAuthorizationPtr &authorization)
{
    m_authToken = authorization;
    // Saved under the authorization's own email, while loading goes by m_userEmail; the two must
    // match for the item to be found again. A null authorization clears only the copy in memory.
    if (authorization)
        authorization->storeInKeychain(keychainNameForEmail(authorization->userEmail()));
}

GoogleAuthorizationPtr YouTubeProfile::authTokenFromKeychain() const
{
    if (!m_userEmail)
        return nullptr;
    return GoogleAuthorization::loadFromKeychain(keychainNameForEmail(*m_userEmail));
}

const QStringList &YouTubeProfile::scopes()
{
    static const QStringList all = GoogleOAuthClient::openIDScopes()
                                   + QStringList{QStringLiteral(NEVER_TRANSLATE("https://www.googleapis.com/auth/youtube"))};
    return all;
}

QRXObjectPtr YouTubeProfile::authFlowWithCompletionHandler(QRXAuthCompletion completion)
{
    // Held weakly, because m_signIn is a member: a strong pointer kept by it would make the
    // profile own itself.
    std::weak_ptr<YouTubeProfile> weak = weak_from_this();
    return m_signIn.start(scopes(), [weak, completion = std::move(completion)](GoogleAuthorizationPtr authorization,
                                                                               std::optional<QRXError> error) {
        if (std::shared_ptr<YouTubeProfile> self = weak.lock(); self && authorization && !error) {
            self->setAuthToken(authorization);
            // Completes the pair with the keychain item just stored, so that authTokenFromKeychain
            // can find it later.
            self->m_userEmail = authorization->userEmail();
        }
        // Called even when the profile is gone or the sign-in failed. The first argument is none
        // in every case; the new account is read from the profile.
        if (completion)
            completion(std::nullopt, error);
    });
}

void YouTubeProfile::completeAuth(const std::optional<QVariantMap> &userInfo,
                                  std::function<void(std::optional<QRXError>)> completion)
{
    m_signIn.complete(userInfo, std::move(completion));
}

bool YouTubeProfile::awaitsRedirect(const QUrl &redirect) const
{
    return m_signIn.awaitsRedirect(redirect);
}

void YouTubeProfile::signOut()
{
    if (!m_userEmail)
        return;
    // Comes before the email is reset below, since the item's name is built from it.
    GoogleAuthorization::removeFromKeychain(keychainNameForEmail(*m_userEmail));
    // The service API object is shared, so it has to let go of the account as well as this
    // profile.
    YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
    m_authToken.reset();
    m_userEmail.reset();
    // The shownLegalText flag starts over with the next account, while the guid, the share access
    // and the prompt setting are kept.
    m_shownLegalText = false;
}

} // namespace qrx
