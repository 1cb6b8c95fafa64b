#pragma once

#include "QRXRESTResponse.h"

namespace qrx {

// A response that keeps the raw reply instead of parsing it: results are {"data": bytes}.
class QRXRESTStreamResponse : public QRXRESTResponse
{
public:
    explicit QRXRESTStreamResponse(const QByteArray &data);

    std::optional<QByteArray> data() const override { return m_data; }

private:
    QByteArray m_data;
};

} // namespace qrx
