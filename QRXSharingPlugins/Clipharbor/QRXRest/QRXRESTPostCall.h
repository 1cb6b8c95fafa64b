#pragma once

#include "QRXRESTCall.h"

namespace qrx {

// The boundary of every multipart body.
inline constexpr char QRXRESTMultipartBoundary[] = "QXENTERPRISE_MIME_200612081242";

// A POST: the text parameters, then the data parameters, as a multipart/form-data body.
class QRXRESTPostCall : public QRXRESTCall
{
public:
    using QRXRESTCall::QRXRESTCall;

    QByteArray requestMethod() const override { return QByteArrayLiteral("POST"); }
    std::optional<QRXRESTBody> createBody() const override;
};

} // namespace qrx
