#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <optional>

namespace qrx {

// The error of a call that failed in the TLS layer: domain "kCFStreamErrorDomainSSL", the
// transport's code, its own text as description, and as recovery suggestion the host's "QRXREST"
// string table entry that points at the IgnoreSslCertificateErrors setting (empty when the host
// has none).
class QRXRESTErrorSSL : public QRXError
{
public:
    static constexpr char domainName[] = "kCFStreamErrorDomainSSL";
    static constexpr char recoverySuggestionKey[] = "NSLocalizedRecoverySuggestion";

    // Whether a transport (libcurl) code is a TLS failure.
    static bool isTLSFailure(int transportCode);
    // The error for a transport failure; none when the failure is not one of the TLS layer.
    // `detail` is the transport's text for this failure, when it gave one.
    static std::optional<QRXRESTErrorSSL> fromTransportFailure(int transportCode, const QString &detail);

    QString localizedRecoverySuggestion() const;

private:
    QRXRESTErrorSSL(qint64 code, QVariantMap userInfo);
};

} // namespace qrx
