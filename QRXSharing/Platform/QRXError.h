#pragma once

#include "../QRXSharingExport.h"

#include <QDebug>
#include <QString>
#include <QVariantMap>

namespace qrx {

// User-info keys, with the strings the contract uses.
inline constexpr char QRXLocalizedDescriptionKey[] = "NSLocalizedDescription";
inline constexpr char QRXLocalizedFailureReasonKey[] = "NSLocalizedFailureReason";
inline constexpr char QRXUnderlyingErrorKey[] = "NSUnderlyingError";
inline constexpr char QRXAppleScriptErrorNumberKey[] = "NSAppleScriptErrorNumber";
inline constexpr char QRXAppleScriptErrorMessageKey[] = "NSAppleScriptErrorMessage";
inline constexpr char QRXAppleScriptErrorBriefMessageKey[] = "NSAppleScriptErrorBriefMessage";

// Error domains of the platform.
inline constexpr char QRXCocoaErrorDomain[] = "NSCocoaErrorDomain";
inline constexpr char QRXURLErrorDomain[] = "NSURLErrorDomain";
inline constexpr char QRXPOSIXErrorDomain[] = "NSPOSIXErrorDomain";

// An error value: a domain, an integer code and a user-info dictionary. Failures travel as these
// values (usually std::optional<QRXError>); nothing throws across the framework's boundary.
class QRXSHARING_EXPORT QRXError
{
public:
    QRXError() = default;
    QRXError(QString domain, qint64 code, QVariantMap userInfo = {});

    // The common case: a domain and code with a description and, optionally, a failure reason.
    static QRXError withDescription(const QString &domain, qint64 code, const QString &description,
                                    const QString &failureReason = {});

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }

    // The description from the user info, or a generic sentence naming the domain and code.
    QString localizedDescription() const;
    // The failure reason from the user info; empty when there is none.
    QString localizedFailureReason() const;

    bool operator==(const QRXError &other) const = default;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

QRXSHARING_EXPORT QDebug operator<<(QDebug debug, const QRXError &error);

} // namespace qrx

Q_DECLARE_METATYPE(qrx::QRXError)
