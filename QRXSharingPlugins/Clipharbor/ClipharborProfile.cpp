/*
 * Holds the settings of one sharing destination behind a mutex, converts them to and from a
 * QVariantMap, and answers questions about the sign-in. Settings arrive through the dictionary
 * constructor or the setters and leave through serializeToDictionary() or copy(). The account
 * methods use none of these members: they ask QRXCloudServices for the active account at each
 * call, so their answers can change from one call to the next. Once the re-authentication alert
 * has signed the account out, authFlowWithCompletionHandler() is what starts a new browser
 * sign-in.
 */
#include "ClipharborProfile.h"

#include "CHClientIdentifiers.h"
#include "ClipharborStrings.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/PluginFramework/QRXAtomicProperty.h>

#include <QMessageBox>
#include <QPushButton>

namespace qrx {

QRX_DEFINE_CLASS(ClipharborProfile)

namespace {
const QString kUserEmailAddress = QStringLiteral("userEmailAddress");
const QString kDestinationFolder = QStringLiteral("destinationFolder");
const QString kUserName = QStringLiteral("userName");
const QString kVersion = QStringLiteral("version");
const QString kStorePasswordInKeychain = QStringLiteral("storePasswordInKeychain");
const QString kAllowCommenting = QStringLiteral("allowCommenting");
const QString kEmailCommentingNotifications = QStringLiteral("emailCommentingNotifications");
const QString kFolderAbleToEmbed = QStringLiteral("folderAbleToEmbed");
const QString kPasteType = QStringLiteral("pasteType");

std::optional<QString> optionalString(const QVariantMap &dictionary, const QString &key)
{
    const QVariant value = dictionary.value(key);
    // A missing key gives an invalid QVariant, whose type is not QString, so it ends here too. No
    // conversion is tried: the number 5 gives nullopt, not "5", while an empty string is kept as a
    // value.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
} // namespace

ClipharborProfile::ClipharborProfile()
    : m_destinationFolder(CHClientIdentifiers::hostBundleName())
{
}

ClipharborProfile::ClipharborProfile(const QVariantMap &dictionary)
    : ClipharborProfile()
{
    // The delegated constructor has set the defaults, but the assignments below replace them even
    // where a key is absent: without destinationFolder the folder becomes nullopt, not the host's
    // name.
    m_userEmailAddress = optionalString(dictionary, kUserEmailAddress);
    m_destinationFolder = optionalString(dictionary, kDestinationFolder);
    m_userName = optionalString(dictionary, kUserName);
    // toBool() on an absent entry gives false, so for this flag and allowCommenting a dictionary
    // without the key differs from a new profile, which has true. folderAbleToEmbed passes true as
    // its fallback and stays on.
    m_storePasswordInKeychain = dictionary.value(kStorePasswordInKeychain).toBool();
    m_allowCommenting = dictionary.value(kAllowCommenting).toBool();
    m_emailCommentingNotifications = dictionary.value(kEmailCommentingNotifications).toBool();
    m_folderAbleToEmbed = dictionary.value(kFolderAbleToEmbed, true).toBool();
    // An absent entry converts to 0, which is PasteLink. The cast to 32 bits undoes the widening
    // in serializeToDictionary(): 4294967295 comes back as -1.
    m_pasteType = static_cast<qint32>(dictionary.value(kPasteType).toLongLong());
    if (m_pasteType == 2)
        m_pasteType = PasteLink;
}

std::shared_ptr<ClipharborProfile> ClipharborProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // An empty but present dictionary takes the first branch, so its missing flags do not get the
    // defaults that nullopt gives.
    return dictionary ? std::make_shared<ClipharborProfile>(*dictionary) : std::make_shared<ClipharborProfile>();
}

std::shared_ptr<ClipharborProfile> ClipharborProfile::defaultProfile()
{
    return std::make_shared<ClipharborProfile>();
}

std::shared_ptr<ClipharborProfile> ClipharborProfile::copy() const
{
    // The new object is not shared yet, so locking the source is enough to copy its fields as one
    // consistent set.
    auto other = std::make_shared<ClipharborProfile>();
    QMutexLocker locker(&m_mutex);
    other->m_pasteType = m_pasteType;
    other->m_authCode = m_authCode;
    other->m_userEmailAddress = m_userEmailAddress;
    other->m_destinationFolder = m_destinationFolder;
    other->m_userName = m_userName;
    other->m_storePasswordInKeychain = m_storePasswordInKeychain;
    other->m_allowCommenting = m_allowCommenting;
    other->m_emailCommentingNotifications = m_emailCommentingNotifications;
    other->m_folderAbleToEmbed = m_folderAbleToEmbed;
    return other;
}

QVariantMap ClipharborProfile::serializeToDictionary()
{
    // pasteType() locks m_mutex itself and QMutex is not recursive, so it has to run before the
    // locker below; the other way round would deadlock.
    const qint32 paste = pasteType();
    QMutexLocker locker(&m_mutex);
    // The paste type goes out as unsigned 32 bits widened to 64, so -1 is written as 4294967295.
    // The guid is not put in.
    QVariantMap dictionary{{kVersion, qint64(1)},
                           {kStorePasswordInKeychain, m_storePasswordInKeychain},
                           {kAllowCommenting, m_allowCommenting},
                           {kEmailCommentingNotifications, m_emailCommentingNotifications},
                           {kFolderAbleToEmbed, m_folderAbleToEmbed},
                           {kPasteType, qint64(quint32(paste))}};
    // Unset values get no entry at all, so optionalString() reads them back as nullopt; an empty
    // string is written and survives the round trip.
    if (m_userEmailAddress)
        dictionary.insert(kUserEmailAddress, *m_userEmailAddress);
    if (m_destinationFolder)
        dictionary.insert(kDestinationFolder, *m_destinationFolder);
    if (m_userName)
        dictionary.insert(kUserName, *m_userName);
    return dictionary;
}

QRX_ATOMIC_PROPERTY_IMPL(ClipharborProfile, std::optional<QString>, userEmailAddress, setUserEmailAddress, m_userEmailAddress)
QRX_ATOMIC_PROPERTY_IMPL(ClipharborProfile, std::optional<QString>, destinationFolder, setDestinationFolder, m_destinationFolder)
QRX_ATOMIC_PROPERTY_IMPL(ClipharborProfile, std::optional<QString>, userName, setUserName, m_userName)
QRX_ATOMIC_PROPERTY_IMPL(ClipharborProfile, std::optional<QString>, authCode, setAuthCode, m_authCode)
QRX_ATOMIC_PROPERTY_IMPL(ClipharborProfile, QString, guid, setGuid, m_guid)

#define QRX_BOOL_PROPERTY(getter, setter, member)                                                          \
    bool ClipharborProfile::getter() const                                                                 \
    {                                                                                                      \
        QMutexLocker locker(&m_mutex);                                                                     \
        return member;                                                                                     \
    }                                                                                                      \
    void ClipharborProfile::setter(bool value)                                                             \
    {                                                                                                      \
        QMutexLocker locker(&m_mutex);                                                                     \
        member = value;                                                                                    \
    }
QRX_BOOL_PROPERTY(storePasswordInKeychain, setStorePasswordInKeychain, m_storePasswordInKeychain)
QRX_BOOL_PROPERTY(allowCommenting, setAllowCommenting, m_allowCommenting)
QRX_BOOL_PROPERTY(emailCommentingNotifications, setEmailCommentingNotifications, m_emailCommentingNotifications)
QRX_BOOL_PROPERTY(folderAbleToEmbed, setFolderAbleToEmbed, m_folderAbleToEmbed)
#undef QRX_BOOL_PROPERTY

QString ClipharborProfile::profileName() const
{
    return QStringLiteral("Clipharbor");
}

qint32 ClipharborProfile::pasteType()
{
    QMutexLocker locker(&m_mutex);
    // The getter rewrites the member, which is why it is not const. setPasteType() stores whatever
    // it is given, so a 2 set there stays until the next read.
    if (m_pasteType == 2)
        m_pasteType = PasteLink;
    return m_pasteType;
}

void ClipharborProfile::setPasteType(qint32 type)
{
    QMutexLocker locker(&m_mutex);
    m_pasteType = type;
}

QRXObjectPtr ClipharborProfile::authFlowWithCompletionHandler(QRXAuthCompletion)
{
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount())
        account->signInWithWebBrowser();
    return nullptr;
}

bool ClipharborProfile::isOffline() const
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    // No active account counts as offline; the null test comes first so that status() is not
    // called without one.
    return !account || account->status() == QRXAccountStatusOffline;
}

bool ClipharborProfile::loggedIn() const
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    return account && account->status() == QRXAccountStatusSignedIn;
}

bool ClipharborProfile::authorizedForAllScopes() const
{
    // One absent scope is enough to answer false, and so is the loss of the account between two
    // rounds, since it is fetched anew for each scope.
    for (const QString &scope : requiredScopes()) {
        const QRXAccountPtr account = QRXCloudServices::activeAccount();
        if (!account || !account->scope().contains(scope, Qt::CaseSensitive))
            return false;
    }
    return true;
}

QStringList ClipharborProfile::requiredScopes()
{
    return {QStringLiteral("qrx.clipharbor.folder.read"),   QStringLiteral("qrx.clipharbor.folder.write"),
            QStringLiteral("qrx.clipharbor.user.read"),     QStringLiteral("qrx.clipharbor.mediaset.read"),
            QStringLiteral("qrx.clipharbor.mediaset.write"), QStringLiteral("qrx.clipharbor.mediaset.delete"),
            QStringLiteral("qrx.clipharbor.upload.write"),  QStringLiteral("qrx.clipharbor.upload.read"),
            QStringLiteral("qrx.clipharbor.media.read"),    QStringLiteral("qrx.clipharbor.media.delete")};
}

bool ClipharborProfile::notifyOfClipharborRequiredReAuthSignoutOnAccept()
{
    QMessageBox alert;
    alert.setObjectName(QStringLiteral("ClipharborReAuthenticationAlert"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(clipharbor::tr("Clipharbor Authentication Required"));
    alert.setInformativeText(clipharbor::tr("Due to security updates, please sign in again to share to Clipharbor."));
    QPushButton *signIn = alert.addButton(clipharbor::tr("Sign In"), QMessageBox::AcceptRole);
    alert.addButton(clipharbor::tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(signIn);
    alert.exec();
    // Leaving the alert in another way, Escape included, does not touch the account.
    if (alert.clickedButton() != signIn)
        return false;
    logOutOfVelmarineAccount();
    return true;
}

void ClipharborProfile::logOutOfVelmarineAccount()
{
    // The browser session is ended before the account itself. The account is then fetched a second
    // time, so nothing is called on a pointer from before the browser sign-out; with no account
    // both steps do nothing.
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount())
        account->signOutOfWebBrowser();
    if (const QRXAccountPtr account = QRXCloudServices::activeAccount())
        account->signOut();
}

} // namespace qrx
