/*
 * Holds output settings that several threads may read and change. The guid and the slide option
 * each have a mutex of their own, held only while the value is copied in or out.
 */
#include "QRXDocumentOutputProfile.h"

namespace qrx {

namespace {
const QString kSlideOption = QStringLiteral("slideOption");
} // namespace

QString QRXDocumentOutputProfile::guid() const
{
    QMutexLocker lock(&m_mutex);
    return m_guid;
}

void QRXDocumentOutputProfile::setGuid(const QString &guid)
{
    QMutexLocker lock(&m_mutex);
    m_guid = guid;
}

QRXSlideOptionProfile::QRXSlideOptionProfile(const QVariantMap &dictionary)
    : m_slideOption(dictionary.value(kSlideOption).toInt())
{
}

// Takes no lock itself, since slideOption() does. A stored -1 would be written as 4294967295.
QVariantMap QRXSlideOptionProfile::serializeToDictionary()
{
    // Written as an unsigned 32-bit number, as the files have always held it.
    return {{kSlideOption, qint64(quint32(slideOption()))}};
}

qint32 QRXSlideOptionProfile::slideOption() const
{
    QMutexLocker lock(&m_optionMutex);
    return m_slideOption;
}

void QRXSlideOptionProfile::setSlideOption(qint32 option)
{
    QMutexLocker lock(&m_optionMutex);
    m_slideOption = option;
}

} // namespace qrx
