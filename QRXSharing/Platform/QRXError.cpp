/*
 * Builds error values and reads their texts back from the user-info map. withDescription() writes
 * under the same keys that localizedDescription() and localizedFailureReason() look up, so both
 * sides must change together.
 */
#include "QRXError.h"

namespace qrx {

QRXError::QRXError(QString domain, qint64 code, QVariantMap userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
}

QRXError QRXError::withDescription(const QString &domain, qint64 code, const QString &description,
                                   const QString &failureReason)
{
    QVariantMap info{{QString::fromLatin1(QRXLocalizedDescriptionKey), description}};
    // An empty reason leaves no key behind, which matters to operator==, as it compares the maps.
    if (!failureReason.isEmpty())
        info.insert(QString::fromLatin1(QRXLocalizedFailureReasonKey), failureReason);
    return QRXError(domain, code, std::move(info));
}

QString QRXError::localizedDescription() const
{
    const QString description = m_userInfo.value(QString::fromLatin1(QRXLocalizedDescriptionKey)).toString();
    if (!description.isEmpty())
        return description;
    // Domain NSPOSIXErrorDomain with code 17 ends in "(NSPOSIXErrorDomain error 17.)".
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString QRXError::localizedFailureReason() const
{
    return m_userInfo.value(QString::fromLatin1(QRXLocalizedFailureReasonKey)).toString();
}

QDebug operator<<(QDebug debug, const QRXError &error)
{
    // Restores the caller's spacing, which nospace() changes.
    QDebugStateSaver saver(debug);
    debug.nospace() << "QRXError(" << error.domain() << ", " << error.code() << ", "
                    << error.localizedDescription() << ')';
    return debug;
}

} // namespace qrx
