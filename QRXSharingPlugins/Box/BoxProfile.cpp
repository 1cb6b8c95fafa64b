/*
 * Keeps one account's settings and tokens, and drives the sign-in. authFlowWithCompletionHandler
 * opens the authorize page, completeAuth takes the redirect, setAuthCode trades the code for
 * tokens, and loadUserProfile fetches the user and settles the destination folder before
 * finishSignIn releases the waiting caller. Settings go into the profile dictionary, tokens only
 * into the keychain, under the account name, so neither reading nor writing happens while that
 * name is empty. Replies hold the profile weakly, so it must be owned by a shared_ptr for them to
 * take effect.
 */
#include "BoxProfile.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "BoxAPI.h"
#include "BoxConstants.h"
#include "BoxJSON.h"

#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <QUuid>

namespace qrx {

QRX_DEFINE_CLASS(BoxProfile)

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

} // namespace

// A missing value or one of the wrong type leaves the field at its default.
BoxProfile::BoxProfile(const QVariantMap &dictionary)
{
    const QVariant account = dictionary.value(key(accountNameKey));
    if (JSONReplyReader::isString(account) && !account.toString().isEmpty())
        m_userAccount = account.toString();
    const QVariant userID = dictionary.value(key(userIDKey));
    if (JSONReplyReader::isString(userID))
        m_userID = userID.toString();
    // A folder id means something only within its account, so a folder saved without an account
    // name is ignored.
    if (!m_userAccount.isEmpty()) {
        if (const std::optional<QVariantMap> folder = JSONReplyReader::dictionary(dictionary.value(key(currentFolderKey))))
            m_currentFolder = BoxFolderInfo::fromJSON(folder);
    }
    const QVariant created = dictionary.value(key(createdVelmarineFolderKey));
    // The exact type is required, because toBool would also accept values such as 1 or "true".
    if (created.typeId() == QMetaType::Bool)
        m_createdVelmarineFolder = created.toBool();
    const QVariant openDialog = dictionary.value(key(openDialogPrefKey));
    if (openDialog.typeId() == QMetaType::Bool)
        m_openDialogPref = openDialog.toBool();
}

std::shared_ptr<BoxProfile> BoxProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    if (!dictionary)
        return nullptr;
    return std::make_shared<BoxProfile>(*dictionary);
}

std::shared_ptr<BoxProfile> BoxProfile::defaultProfile()
{
    return std::make_shared<BoxProfile>();
}

// Not const, because saving the settings also writes the tokens to the keychain. The returned map
// never contains them.
QVariantMap BoxProfile::serializeToDictionary()
{
    QVariantMap dictionary{{key(userIDKey), m_userID},
                           {key(createdVelmarineFolderKey), m_createdVelmarineFolder},
                           {key(openDialogPrefKey), m_openDialogPref},
                           {key(accountNameKey), m_userAccount}};
    if (m_currentFolder)
        dictionary.insert(key(currentFolderKey), m_currentFolder->serializeToDictionary());
    writeSecureDataToKeychain();
    return dictionary;
}

// Loads from the keychain when both tokens are empty, so the first use may change the profile. The
// result is a copy; editing it does not alter the stored tokens.
BoxAuthObject BoxProfile::authObject()
{
    if (m_authObject.accessToken.isEmpty() && m_authObject.refreshToken.isEmpty())
        readSecureDataFromKeychain();
    return m_authObject;
}

// A code counts as signed in even while its exchange for tokens is still running.
bool BoxProfile::isSignedIn()
{
    if (m_authCode)
        return true;
    return !authObject().accessToken.isEmpty();
}

void BoxProfile::readSecureDataFromKeychain()
{
    if (m_userAccount.isEmpty())
        return;
    const std::optional<QString> text = QRXKeyChain::loadString(key(keychainName), m_userAccount);
    if (!text)
        return;
    const std::optional<QVariantMap> record = box::convertToDictionary(*text);
    if (!record)
        return;
    if (const std::optional<QVariantMap> tokens = JSONReplyReader::dictionary(record->value(key(authObjectKey))))
        m_authObject = BoxAuthObject(tokens);
    const QVariant account = record->value(key(accountNameKey));
    if (JSONReplyReader::isString(account))
        m_userAccount = account.toString();
}

// Skipped when both tokens are empty, so that saving a profile whose tokens were not loaded does
// not replace a good record with an empty one.
void BoxProfile::writeSecureDataToKeychain()
{
    if (m_authObject.accessToken.isEmpty() && m_authObject.refreshToken.isEmpty())
        return;
    if (m_userAccount.isEmpty())
        return;
    const std::optional<QString> text = box::convertToString(
        {{key(authObjectKey), m_authObject.serializeToDictionary()}, {key(accountNameKey), m_userAccount}});
    if (!text)
        return;
    QRXKeyChain::save(key(keychainName), m_userAccount, *text);
}

// The handler is not used and no object is returned; the outcome arrives through completeAuth. A
// second call replaces the state, so a redirect from the earlier page no longer matches.
QRXObjectPtr BoxProfile::authFlowWithCompletionHandler(QRXAuthCompletion)
{
    m_authState = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const std::optional<QUrl> url = BoxConstants::authUrl(m_authState))
        QRXWorkspace::shared()->openURL(*url);
    return nullptr;
}

bool BoxProfile::completeAuth(const QVariantMap &userInfo, Completion completion)
{
    // Stored before anything else, because finishSignIn runs whatever is held here.
    m_completion = std::move(completion);
    const QVariant response = userInfo.value(QStringLiteral("response"));
    const QUrl url = response.typeId() == QMetaType::QUrl ? response.toUrl() : QUrl();
    if (!url.isValid() || !url.hasQuery()) {
        finishSignIn();
        return false;
    }
    if (awaitsRedirect(url)) {
        // The state is good for one redirect; the same one arriving again no longer matches.
        m_authState.clear();
        setAuthCode(QRXSharingRedirectRoute::lastQueryValue(url, u"code"));
    }
    return isSignedIn();
}

// The empty check keeps a redirect with an empty state from matching when no sign-in is under way.
bool BoxProfile::awaitsRedirect(const QUrl &redirect) const
{
    return !m_authState.isEmpty() && QRXSharingRedirectRoute::lastQueryValue(redirect, u"state") == m_authState;
}

// The member is emptied before the call, so a completion that starts another sign-in can store its
// own without losing it.
void BoxProfile::finishSignIn()
{
    // The completion runs at most once per hand-back.
    Completion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion();
}

// No code means dropping the access token only. A code starts the exchange, and loadUserProfile
// follows when the reply arrives.
void BoxProfile::setAuthCode(const std::optional<QString> &code)
{
    m_authCode = code;
    if (!code) {
        authObject();   // the refresh token may come from the keychain; it is kept
        m_authObject.accessToken.clear();
        return;
    }
    std::weak_ptr<BoxProfile> weak = weak_from_this();
    BoxAPI::getAuthToken(*code, [weak](BoxAuthObject tokens) {
        if (std::shared_ptr<BoxProfile> self = weak.lock()) {
            self->m_authObject = tokens;
            self->loadUserProfile();
        }
    });
}

// Three requests at most, each started from the reply to the one before: the user, the root's
// subfolders, and the creation of the folder if needed.
void BoxProfile::loadUserProfile()
{
    const QString accessToken = authObject().accessToken;
    if (accessToken.isEmpty()) {
        m_userAccount.clear();
        finishSignIn();   // the waiting caller goes on and fails at its request
        return;
    }
    std::weak_ptr<BoxProfile> weak = weak_from_this();
    // A reply that describes no user ends the chain too, so that a waiting share goes on (and
    // fails at its upload) instead of waiting for ever; the user and folder fields stay as they are.
    auto noUser = [weak] {
        if (std::shared_ptr<BoxProfile> self = weak.lock())
            self->finishSignIn();
    };
    BoxAPI::getCurrentUser(accessToken, [weak, accessToken](BoxUserProfile user) {
        std::shared_ptr<BoxProfile> self = weak.lock();
        if (!self)
            return;
        self->m_userAccount = user.emailAddress;
        self->m_userID = user.userID;
        // The account name has to be set first, since it is the key of the record and part of its
        // content.
        self->writeSecureDataToKeychain();
        BoxAPI::getFolderItems(QLatin1String(BoxFolderInfo::rootID), accessToken, [weak, accessToken](QList<BoxFolderInfoPtr> folders) {
            std::shared_ptr<BoxProfile> profile = weak.lock();
            if (!profile)
                return;
            // Searched from the end, so when two folders share the name the last one listed is
            // taken.
            for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
                if ((*it)->name == QLatin1String(velmarineFolderName)) {
                    profile->m_createdVelmarineFolder = true;
                    profile->m_currentFolder = *it;
                    profile->finishSignIn();
                    return;
                }
            }
            // The folder was made earlier but is no longer listed, so it is not created again and
            // the root is used instead.
            if (profile->m_createdVelmarineFolder) {
                profile->m_currentFolder = BoxFolderInfo::root();
                profile->finishSignIn();
                return;
            }
            BoxAPI::createVelmarineFolder(accessToken, [weak](BoxFolderInfoPtr folder) {
                if (std::shared_ptr<BoxProfile> created = weak.lock()) {
                    created->m_currentFolder = folder;
                    created->m_createdVelmarineFolder = true;
                    created->finishSignIn();
                }
            });
        });
    }, noUser);
}

// Every early return runs the completion, and so does the refresh reply whether or not it brought
// tokens, so the caller goes on with the tokens then held.
void BoxProfile::refreshTokenIfNeeded(Completion completion)
{
    const BoxAuthObject tokens = authObject();
    if (tokens.accessToken.isEmpty()) {
        completion();
        return;
    }
    // Tokens are renewed a minute ahead, so that one does not expire during the request that
    // follows: with 59 seconds left it is refreshed, with 60 it is used as it is.
    if (QDateTime::currentDateTimeUtc().msecsTo(tokens.expiresAfter) >= 60000) {
        completion();
        return;
    }
    if (tokens.refreshToken.isEmpty()) {
        qInfo("refreshAccessToken - error");
        completion();
        return;
    }
    std::weak_ptr<BoxProfile> weak = weak_from_this();
    BoxAPI::refreshAccessToken(tokens, [weak, completion = std::move(completion)](std::optional<BoxAuthObject> fresh) {
        std::shared_ptr<BoxProfile> self = weak.lock();
        if (self && fresh) {
            self->m_authObject = *fresh;
            self->writeSecureDataToKeychain();
        } else if (!fresh) {
            qInfo("refreshAccessToken - error");
        }
        // Runs even when the profile has gone, since the caller is waiting either way.
        completion();
    });
}

// The order matters: setAuthCode may still read the keychain record, and removing that record
// needs the account name, which is cleared only afterwards.
void BoxProfile::signOut()
{
    setAuthCode(std::nullopt);
    QRXKeyChain::remove(key(keychainName), m_userAccount);
    m_userAccount.clear();
    m_userID.clear();
    // With the root id in place, the next account's browsing starts at the root instead of at a
    // folder of the old account.
    if (m_currentFolder) {
        m_currentFolder->name.clear();
        m_currentFolder->id = QLatin1String(BoxFolderInfo::rootID);
    }
}

} // namespace qrx
