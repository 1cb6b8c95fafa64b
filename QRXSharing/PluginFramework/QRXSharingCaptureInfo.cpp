/*
 * Keeps a capture's fields behind one mutex and moves them between live objects and keyed
 * archives. The decoding constructor and encodeWithCoder use the same seven keys, so a field
 * written by one is found by the other; sourceFileURL and document have no key and are not
 * archived. copy() and encodeWithCoder hold the lock across all their fields and so see one
 * consistent state, while the accessors lock for a single field. Equality rests on the guid alone,
 * whatever the other fields hold.
 */
#include "QRXSharingCaptureInfo.h"

#include "QRXAtomicProperty.h"
#include "QRXGuid.h"

#include <typeinfo>

namespace qrx {

QRX_DEFINE_CLASS(QRXSharingCaptureInfo)

namespace {
// These strings are the archive format: after a change to one, the field can no longer be found in
// archives written before.
const QString kTitle = QStringLiteral("title");
const QString kFileURL = QStringLiteral("fileURL");
const QString kUploadURL = QStringLiteral("uploadURL");
const QString kCreationDate = QStringLiteral("creationDate");
const QString kGuid = QStringLiteral("guid");
const QString kProfileSpecificInfo = QStringLiteral("profileSpecificInfo");
const QString kIsAlreadyShared = QStringLiteral("isAlreadyShared");
} // namespace

QRXSharingCaptureInfo::QRXSharingCaptureInfo()
    : m_guid(QRXGuid::guid())
{
}

// Takes no lock, since no other thread can reach an object still under construction.
QRXSharingCaptureInfo::QRXSharingCaptureInfo(const QRXKeyedUnarchiver &coder)
    : m_fileURL(coder.decodeUrl(kFileURL))
    , m_uploadURL(coder.decodeUrl(kUploadURL))
    , m_title(coder.decodeString(kTitle))
    , m_creationDate(coder.decodeDate(kCreationDate))
    , m_guid(coder.decodeString(kGuid))
    , m_profileSpecificInfo(coder.decodeDictionary(kProfileSpecificInfo))
    , m_isAlreadyShared(coder.decodeBool(kIsAlreadyShared))
{
}

std::shared_ptr<QRXSharingCaptureInfo> QRXSharingCaptureInfo::copy() const
{
    // Built before the lock is taken; the new object is still private to this call, so only the
    // source's mutex is needed.
    auto result = std::make_shared<QRXSharingCaptureInfo>();
    QMutexLocker locker(&m_mutex);
    result->m_title = m_title;
    result->m_fileURL = m_fileURL;
    result->m_uploadURL = m_uploadURL;
    result->m_creationDate = m_creationDate;
    // Replaces the new guid that the default constructor made, so a copy with a non-empty guid
    // equals its source.
    result->m_guid = m_guid;
    result->m_isAlreadyShared = m_isAlreadyShared;
    result->m_profileSpecificInfo = m_profileSpecificInfo;
    return result;
}

void QRXSharingCaptureInfo::encodeWithCoder(QRXKeyedArchiver &coder) const
{
    // Read the members directly below: QMutex is not recursive by default, so calling a getter
    // while holding it would deadlock.
    QMutexLocker locker(&m_mutex);
    coder.encodeObject(m_title, kTitle);
    coder.encodeObject(m_fileURL, kFileURL);
    coder.encodeObject(m_uploadURL, kUploadURL);
    coder.encodeObject(m_creationDate, kCreationDate);
    coder.encodeObject(m_guid, kGuid);
    // An empty map goes to the coder as an invalid QVariant, not as an empty dictionary.
    coder.encodeObject(m_profileSpecificInfo.isEmpty() ? QVariant() : QVariant(m_profileSpecificInfo),
                       kProfileSpecificInfo);
    coder.encodeBool(m_isAlreadyShared, kIsAlreadyShared);
}

bool QRXSharingCaptureInfo::isEqualTo(const QRXObject *other) const
{
    if (!other || typeid(*other) != typeid(*this))
        return false;
    const auto *info = dynamic_cast<const QRXSharingCaptureInfo *>(other);
    // Has to precede the guid test, which alone would make a capture without a guid differ from
    // itself.
    if (info == this)
        return true;
    // A capture without a guid has no identity to share: two of them are different captures.
    const QString mine = guid();
    // The two guids are read one after the other, so no thread holds both locks and opposite
    // comparisons cannot deadlock.
    return !mine.isEmpty() && mine == info->guid();
}

QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QUrl, fileURL, setFileURL, m_fileURL)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QUrl, sourceFileURL, setSourceFileURL, m_sourceFileURL)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QUrl, uploadURL, setUploadURL, m_uploadURL)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QString, title, setTitle, m_title)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QDateTime, creationDate, setCreationDate, m_creationDate)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QString, guid, setGuid, m_guid)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QVariantMap, profileSpecificInfo, setProfileSpecificInfo, m_profileSpecificInfo)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingCaptureInfo, QRXObjectPtr, document, setDocument, m_document)

bool QRXSharingCaptureInfo::isAlreadyShared() const
{
    QMutexLocker locker(&m_mutex);
    return m_isAlreadyShared;
}

void QRXSharingCaptureInfo::setIsAlreadyShared(bool shared)
{
    QMutexLocker locker(&m_mutex);
    m_isAlreadyShared = shared;
}

} // namespace qrx
