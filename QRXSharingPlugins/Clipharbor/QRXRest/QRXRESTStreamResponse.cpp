/*
 * Keeps the reply's bytes twice: in m_data and under "data".
 */
#include "QRXRESTStreamResponse.h"

namespace qrx {

QRXRESTStreamResponse::QRXRESTStreamResponse(const QByteArray &data)
    : m_data(data)
{
    m_results = {{QStringLiteral("data"), data}};
}

} // namespace qrx
