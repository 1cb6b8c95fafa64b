#pragma once

#include "QRXRESTCall.h"

namespace qrx {

// A GET: the text parameters travel in the query string; no body.
class QRXRESTGetCall : public QRXRESTCall
{
public:
    using QRXRESTCall::QRXRESTCall;

    QString generateURLParameters() const override;
    QByteArray requestMethod() const override { return QByteArrayLiteral("GET"); }
};

} // namespace qrx
