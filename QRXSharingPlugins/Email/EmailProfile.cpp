/*
 * Keeps the mail output's one setting and its guid behind a mutex, so that threads can read and
 * change them at the same time. The setting travels through a dictionary: serializeToDictionary()
 * writes it, the dictionary constructor reads it back.
 */
#include "EmailProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(EmailProfile)

namespace {
const QString kEmbedCapture = QStringLiteral("embedCapture");
} // namespace

EmailProfile::EmailProfile(const QVariantMap &dictionary)
    : m_embedCapture(dictionary.value(kEmbedCapture).toBool())
{
}

std::shared_ptr<EmailProfile> EmailProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // No dictionary counts as an empty one; the missing key then reads as false, which means
    // attach.
    return std::make_shared<EmailProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<EmailProfile> EmailProfile::defaultProfile()
{
    return std::make_shared<EmailProfile>();
}

std::shared_ptr<EmailProfile> EmailProfile::copy() const
{
    auto profile = std::make_shared<EmailProfile>();
    profile->setEmbedCapture(embedCapture());
    return profile;
}

QVariantMap EmailProfile::serializeToDictionary()
{
    return {{kEmbedCapture, embedCapture()}};
}

QString EmailProfile::guid() const
{
    QMutexLocker lock(&m_mutex);
    return m_guid;
}

void EmailProfile::setGuid(const QString &guid)
{
    QMutexLocker lock(&m_mutex);
    m_guid = guid;
}

bool EmailProfile::embedCapture() const
{
    QMutexLocker lock(&m_mutex);
    return m_embedCapture;
}

void EmailProfile::setEmbedCapture(bool embed)
{
    QMutexLocker lock(&m_mutex);
    m_embedCapture = embed;
}

} // namespace qrx
