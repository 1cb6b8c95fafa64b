/*
 * Copies and archives an account's identity under the object's lock, with the same three keys for
 * encoding and decoding.
 */
#include "QRXSharingUserInfo.h"

#include "QRXAtomicProperty.h"

namespace qrx {

QRX_DEFINE_CLASS(QRXSharingUserInfo)

namespace {
// Encoder and decoder share these names; changing one cuts off the values already archived under
// it.
const QString kAccessToken = QStringLiteral("accessToken");
const QString kUserName = QStringLiteral("userName");
const QString kEmailAddress = QStringLiteral("emailAddress");
} // namespace

QRXSharingUserInfo::QRXSharingUserInfo(const QRXKeyedUnarchiver &coder)
    : m_accessToken(coder.decodeString(kAccessToken))
    , m_userName(coder.decodeString(kUserName))
    , m_emailAddress(coder.decodeString(kEmailAddress))
{
}

std::shared_ptr<QRXSharingUserInfo> QRXSharingUserInfo::copy() const
{
    // Starts as an empty object that no other thread knows, so locking the source is enough.
    auto result = std::make_shared<QRXSharingUserInfo>();
    QMutexLocker locker(&m_mutex);
    result->m_accessToken = m_accessToken;
    result->m_userName = m_userName;
    result->m_emailAddress = m_emailAddress;
    return result;
}

void QRXSharingUserInfo::encodeWithCoder(QRXKeyedArchiver &coder) const
{
    // Held for all three fields, so the archive never mixes the token of one account with the name
    // of another when a setter runs in between.
    QMutexLocker locker(&m_mutex);
    coder.encodeObject(m_accessToken, kAccessToken);
    coder.encodeObject(m_userName, kUserName);
    coder.encodeObject(m_emailAddress, kEmailAddress);
}

QRX_ATOMIC_PROPERTY_IMPL(QRXSharingUserInfo, QString, accessToken, setAccessToken, m_accessToken)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingUserInfo, QString, userName, setUserName, m_userName)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingUserInfo, QString, emailAddress, setEmailAddress, m_emailAddress)

} // namespace qrx
