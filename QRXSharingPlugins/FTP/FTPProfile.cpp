/*
 * Converts a destination between its dictionary form, its fields and the server object an upload
 * uses, and keeps the password in step with the keychain. The guid is the account of the keychain
 * item, so a write asked for without one is only flagged, and setGuid carries it out later.
 * Reading goes the other way: password() fetches the item on first need and holds the result.
 * server() goes through password(), so it can read the keychain too.
 */
#include "FTPProfile.h"

#include "FTPStrings.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>

#include <algorithm>
#include <limits>

namespace qrx {

QRX_DEFINE_CLASS(FTPProfile)

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Profile files are untrusted: an entry of another type than expected leaves the default.
std::optional<QString> stringValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))   // a user or folder named by digits
        return value.toString();
    return std::nullopt;
}

// Text counts only when all of it is a number: " 2121 " gives 2121, while "21a" gives nothing and
// leaves the field at its default.
std::optional<qint64> integerValue(const QVariant &value)
{
    if (isNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// Text is turned down here, so an entry "true" leaves the default; of the numbers, 0 is false and
// others are true.
std::optional<bool> booleanValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool || isNumber(value))
        return value.toBool();
    return std::nullopt;
}

} // namespace

FTPProfile::FTPProfile(const QVariantMap &dictionary)
{
    // A missing key gives an invalid QVariant, which passes none of the type tests, so it is
    // treated like an entry of the wrong type.
    const auto entry = [&dictionary](const char *name) { return dictionary.value(key(name)); };
    if (auto value = stringValue(entry(kUsernameKey)))
        m_userName = value;
    if (auto value = stringValue(entry(kHostKey)))
        m_host = value;
    if (auto value = integerValue(entry(kPortKey)))
        m_port = value;
    if (auto value = stringValue(entry(kPathKey)))
        m_path = value;
    // Read before the keychain option, so it stays in memory (and leaves with the next save).
    if (auto value = stringValue(entry(kPasswordKey)))
        m_password = value;
    if (auto value = booleanValue(entry(kStorePasswordKey)))
        m_storePasswordInKeychain = *value;
    if (auto value = integerValue(entry(kClipboardOptionKey)))
        m_clipboardOption = *value;
    if (auto value = stringValue(entry(kCustomCodeKey)))
        m_customCode = value;
}

// No dictionary is read as an empty one, so the result is never null and has the defaults.
std::shared_ptr<FTPProfile> FTPProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<FTPProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<FTPProfile> FTPProfile::defaultProfile()
{
    return std::make_shared<FTPProfile>();
}

std::shared_ptr<FTPProfile> FTPProfile::copy() const
{
    auto profile = std::make_shared<FTPProfile>(*this);
    // The copied guid would make the copy write to and delete the original's keychain item.
    profile->m_guid.clear();
    return profile;
}

QVariantMap FTPProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    // An unset field leaves no entry, so it is read back as unset rather than as empty text.
    if (m_userName)
        dictionary.insert(key(kUsernameKey), *m_userName);
    if (m_host)
        dictionary.insert(key(kHostKey), *m_host);
    if (m_port)
        dictionary.insert(key(kPortKey), *m_port);
    if (m_path)
        dictionary.insert(key(kPathKey), *m_path);
    if (m_customCode)
        dictionary.insert(key(kCustomCodeKey), *m_customCode);
    dictionary.insert(key(kStorePasswordKey), m_storePasswordInKeychain);
    dictionary.insert(key(kClipboardOptionKey), m_clipboardOption);
    return dictionary;
}

void FTPProfile::setGuid(const QString &guid)
{
    m_guid = guid;
    // The guid has to be in place first, as updateKeychainPassword looks at it. If the option was
    // turned off while the write waited, nothing is stored and the flag is just dropped below.
    if (m_keychainWritePending && !m_guid.isEmpty() && m_storePasswordInKeychain)
        updateKeychainPassword(m_password);
    if (!m_guid.isEmpty())
        m_keychainWritePending = false;
}

void FTPProfile::signOut()
{
    setPassword(std::nullopt);
    // Without a guid, setPassword has just flagged a deletion; left set, it would be carried out
    // on whatever guid comes next.
    m_keychainWritePending = false;
    // The item goes even when the option was already off: no password outlives its profile.
    if (!m_guid.isEmpty())
        QRXKeyChain::remove(localized_PasswordManagerServiceName(), m_guid);
}

std::optional<QString> FTPProfile::password()
{
    // What is loaded stays in m_password, so the keychain is asked again only while nothing is
    // held.
    if (!m_password && m_storePasswordInKeychain && !m_guid.isEmpty())
        m_password = QRXKeyChain::loadString(localized_PasswordManagerServiceName(), m_guid);
    return m_password;
}

void FTPProfile::setPassword(const std::optional<QString> &password)
{
    m_password = password;
    if (m_storePasswordInKeychain)
        updateKeychainPassword(password);
}

qint32 FTPProfile::updateKeychainPassword(const std::optional<QString> &password)
{
    // An item without an account would be shared by every profile that has no guid yet.
    if (m_guid.isEmpty()) {
        // The argument is not kept: setGuid later writes m_password, so a caller must have set
        // that field for its password to be stored.
        m_keychainWritePending = true;
        m_keychainError.reset();
        return QRXKeyChain::StatusSuccess;
    }
    m_keychainWritePending = false;
    qint32 status = QRXKeyChain::StatusSuccess;
    if (password) {
        status = QRXKeyChain::save(localized_PasswordManagerServiceName(), m_guid, *password);
    } else {
        status = QRXKeyChain::remove(localized_PasswordManagerServiceName(), m_guid);
        if (status == QRXKeyChain::StatusItemNotFound)
            status = QRXKeyChain::StatusSuccess;
    }
    m_keychainError = QRXKeyChain::errorForStatus(
        status, password ? ftp::tr("The password could not be saved in the keychain.")
                         : ftp::tr("The password could not be removed from the keychain."));
    return status;
}

QString FTPProfile::localized_PasswordManagerServiceName()
{
    return QString::fromLatin1(ftp::kPasswordManagerServiceName);
}

FTPServerPtr FTPProfile::server()
{
    auto server = std::make_shared<FTPServer>();
    // The destination is always present, even with both fields unset: host "files" and path
    // "in/raw" give "files/in/raw", and no path gives "files/".
    server->setDestination(QStringLiteral("%1/%2").arg(m_host.value_or(QString()), m_path.value_or(QString())));
    server->setUsername(m_userName);
    server->setPassword(password());
    qint32 port = 21;
    // A plain cast would wrap: 4294967317 would turn into 21 and look valid. Clamped, it becomes
    // 2147483647, which stays above the highest port and can still be refused.
    if (m_port)
        port = qint32(std::clamp<qint64>(*m_port, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    server->setPort(port);
    return server;
}

std::optional<QRXError> FTPProfile::storePasswordInKeychain(const QString &password)
{
    // The option goes on first, since setPassword writes to the keychain only then. Without a guid
    // the write waits and no error is returned.
    setStorePasswordInKeychain(true);
    setPassword(password);
    return m_keychainError;
}

} // namespace qrx
