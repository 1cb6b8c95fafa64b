#pragma once

#include "QRXRESTServer.h"

namespace qrx {

// A REST server whose calls without a bearer token carry a SHA-1 signature of their text
// parameters, keyed by the secret, under signatureName.
class QRXRESTSignedServer : public QRXRESTServer
{
public:
    QString signatureName() const { return m_signatureName; }
    void setSignatureName(const QString &name) { m_signatureName = name; }

    // SHA-1 of the text's UTF-8 bytes, lower-case hexadecimal.
    static QString hashSignature(const QString &text);
    static QString urlEncoding(const QString &value);

    // {signatureName: signature}; none without a secret or a signature name.
    QVariantMap generatedParameters(const QVariantMap &parameters) const override;

private:
    QString m_signatureName;
};

} // namespace qrx
