/*
 * Assembles a multipart body by alternating buffered text with data values. Headers gather in one
 * buffer that is flushed before each value, so a file region remains its own piece.
 */
#include "QRXRESTPostCall.h"

namespace qrx {

std::optional<QRXRESTBody> QRXRESTPostCall::createBody() const
{
    const QByteArray boundary = QByteArrayLiteral("--") + QRXRESTMultipartBoundary;
    QRXRESTBody body;
    QByteArray text;
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it) {
        text += boundary + '\n';
        text += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"\n\n";
        text += it.value().toString().toUtf8() + '\n';
    }
    for (auto it = m_dataParameters.cbegin(); it != m_dataParameters.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        text += boundary + '\n';
        text += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name + "\"\n";
        text += "Content-Type: application/octet-stream\n\n";
        // The headers must enter the body before the value they introduce; clearing the buffer
        // keeps them from being appended twice.
        body.append(text);
        text.clear();
        body.append(it.value());
        text += "\r\n";
    }
    text += boundary + "--\n";
    body.append(text);
    return body;
}

} // namespace qrx
