/*
 * Keeps the settings of one Dropbox destination and converts them to and from a dictionary. The
 * profile stores just the account id; each question about the sign-in goes through userClient(),
 * which looks the account up in DropboxClientsManager. The two folder methods use that client and
 * report back through a completion, so the share handler can chain its next step on them. A new
 * setting has to be added to the dictionary constructor, dictionaryRepresentation() and copy(), or
 * it is lost on one of those paths.
 */
#include "DropboxProfile.h"

#include "DropboxClientsManager.h"

namespace qrx {

QRX_DEFINE_CLASS(DropboxProfile)

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

// A missing key yields an invalid variant, so it gives the same unset result as a value of another
// type. An empty string still counts as set.
std::optional<QString> stringValue(const QVariantMap &dictionary, const char *name)
{
    const QVariant value = dictionary.value(key(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Flags may be stored as integers too: 1 reads as true and 0 as false. A missing key, or a string
// such as "true", reads as false.
bool boolValue(const QVariantMap &dictionary, const char *name)
{
    const QVariant value = dictionary.value(key(name));
    return (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
           && value.toBool();
}

} // namespace

DropboxProfile::DropboxProfile(const QVariantMap &dictionary)
    : m_userName(stringValue(dictionary, userNameKey)),
      m_userId(stringValue(dictionary, userIdKey)),
      m_defaultFolderName(stringValue(dictionary, defaultFolderNameKey)),
      m_openDialogPref(boolValue(dictionary, openDialogPrefKey)),
      m_createdVelmarineFolder(boolValue(dictionary, createdVelmarineFolderKey))
{
}

// No dictionary gives no profile, while an empty dictionary gives a profile with everything unset
// and both flags off.
std::shared_ptr<DropboxProfile> DropboxProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    if (!dictionary)
        return nullptr;
    return std::make_shared<DropboxProfile>(*dictionary);
}

std::shared_ptr<DropboxProfile> DropboxProfile::defaultProfile()
{
    auto profile = std::make_shared<DropboxProfile>();
    profile->m_openDialogPref = true;
    return profile;
}

QVariantMap DropboxProfile::serializeToDictionary()
{
    return dictionaryRepresentation();
}

// Writes only what is set: a false flag or an unset string leaves its key out, which the
// dictionary constructor reads back as false or unset. The guid is not included.
QVariantMap DropboxProfile::dictionaryRepresentation() const
{
    QVariantMap dictionary;
    if (m_defaultFolderName)
        dictionary.insert(key(defaultFolderNameKey), *m_defaultFolderName);
    if (m_openDialogPref)
        dictionary.insert(key(openDialogPrefKey), true);
    if (m_createdVelmarineFolder)
        dictionary.insert(key(createdVelmarineFolderKey), true);
    if (m_userName)
        dictionary.insert(key(userNameKey), *m_userName);
    if (m_userId)
        dictionary.insert(key(userIdKey), *m_userId);
    return dictionary;
}

QRXObjectPtr DropboxProfile::authFlowWithCompletionHandler(QRXAuthCompletion)
{
    return nullptr;
}

bool DropboxProfile::awaitsRedirect(const QUrl &redirect) const
{
    return DropboxClientsManager::awaitsRedirect(redirect);
}

// Goes through make_shared so that the copy can use shared_from_this() in createVelmarineFolder().
std::shared_ptr<DropboxProfile> DropboxProfile::copy() const
{
    auto profile = std::make_shared<DropboxProfile>();
    profile->m_userName = m_userName;
    profile->m_userId = m_userId;
    profile->m_defaultFolderName = m_defaultFolderName;
    profile->m_openDialogPref = m_openDialogPref;
    profile->m_createdVelmarineFolder = m_createdVelmarineFolder;
    return profile;
}

std::shared_ptr<DropboxUserClient> DropboxProfile::userClient() const
{
    if (!m_userId)
        return nullptr;
    return DropboxClientsManager::authorizedClient(*m_userId);
}

// Looked up afresh on each call, so the answer follows the linked accounts and not a flag kept
// here.
bool DropboxProfile::isSignedIn() const
{
    const std::shared_ptr<DropboxUserClient> client = userClient();
    return client && client->isAuthorized();
}

void DropboxProfile::createVelmarineFolder(Completion completion)
{
    // Nothing to create, or no account to create it in: the completion runs at once, before this
    // method returns. Callers must check isSignedIn() themselves to tell the two apart.
    if (m_createdVelmarineFolder || !isSignedIn()) {
        if (completion)
            completion();
        return;
    }
    // The client is used without a null check because isSignedIn() has just found one. The
    // callback holds a shared reference to the profile, so the profile must be owned by a
    // shared_ptr when this is called.
    userClient()->createFolder(QLatin1String(velmarineFolderPath),
                               [self = shared_from_this(), completion](DropboxReply<DropboxMetadata> reply) {
                                   if (reply.result) {
                                       // Takes the path from the reply as the new default folder,
                                       // replacing an earlier choice.
                                       self->m_defaultFolderName = reply.result->pathDisplay;
                                       self->m_createdVelmarineFolder = true;
                                   } else if (reply.routeError && reply.routeError->isWriteConflict()) {
                                       // A write conflict means that something already occupies
                                       // the path, so it counts as created. After any other
                                       // failure the flag stays off and a later call tries again.
                                       self->m_defaultFolderName = QLatin1String(velmarineFolderPath);
                                       self->m_createdVelmarineFolder = true;
                                   }
                                   if (completion)
                                       completion();
                               });
}

void DropboxProfile::createCurrentFolder(Completion completion)
{
    const std::shared_ptr<DropboxUserClient> client = userClient();
    if (!client || !m_defaultFolderName) {
        if (completion)
            completion();
        return;
    }
    // The reply is ignored on purpose: the folder may exist already, and the upload that follows
    // reports its own failure.
    client->createFolder(*m_defaultFolderName, [completion](DropboxReply<DropboxMetadata>) {
        if (completion)
            completion();
    });
}

void DropboxProfile::signOut()
{
    DropboxClientsManager::unlinkAndResetClients();
    m_defaultFolderName.reset();
    // Cleared so that the next sign-in makes the folder in the account linked then. The options
    // preference is kept.
    m_createdVelmarineFolder = false;
    m_userName.reset();
}

} // namespace qrx
