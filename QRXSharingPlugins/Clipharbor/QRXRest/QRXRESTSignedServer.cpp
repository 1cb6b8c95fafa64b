/*
 * Signs a call's text parameters by hashing the secret followed by each name and its encoded
 * value, and returns the digest as one extra parameter.
 */
#include "QRXRESTSignedServer.h"

#include "QRXCryptoString.h"
#include "QRXRESTString.h"

namespace qrx {

QString QRXRESTSignedServer::hashSignature(const QString &text)
{
    return SHA1HashedString(text).value_or(QString());
}

QString QRXRESTSignedServer::urlEncoding(const QString &value)
{
    return stringByQRXUrlEncoding(value);
}

QVariantMap QRXRESTSignedServer::generatedParameters(const QVariantMap &parameters) const
{
    if (secretKey().isEmpty() || m_signatureName.isEmpty())
        return {};
    // QVariantMap iterates its names in plain, case-sensitive order.
    QString text = secretKey();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        text += it.key();
        // Only string values enter the text; other types contribute just their name. Secret "s"
        // with {a: "1", b: "x"} gives "sa1bx".
        if (it.value().typeId() == QMetaType::QString)
            text += urlEncoding(it.value().toString());
    }
    return {{m_signatureName, hashSignature(text)}};
}

} // namespace qrx
