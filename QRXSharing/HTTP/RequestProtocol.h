#pragma once

#include <QRXSharing/HTTP/HTTPMethod.h>
#include <QRXSharing/HTTP/RequestBody.h>
#include <QRXSharing/Platform/QRXResult.h>

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// What `RequestProtocol::body()` answers: no body, a body, or the request's own failure (which the
// client replaces by RequestError::dataEncodingError).
using RequestBodyResult = QRXResult<std::optional<RequestBody>>;

// A web request: where it goes, with which method, header fields and body, whether its answer's
// body is to be decoded, and whether its upload progress is reported. The client asks every
// operation anew each time the request is sent, so a request may be sent more than once.
class RequestProtocol
{
public:
    virtual ~RequestProtocol() = default;

    // Header fields added to the request, in the map's order; an empty map adds nothing.
    virtual QMap<QString, QString> headers() const = 0;
    // The body; none means the request has no body.
    virtual RequestBodyResult body() const = 0;
    // The complete target URL, query included; an empty or invalid URL means there is none.
    virtual QUrl requestURL() const = 0;
    virtual HTTPMethod method() const = 0;
    // True: the answer's body is decoded into the response type; false: its header fields are.
    virtual bool expectedBodyResponse() const = 0;
    // True: the client reports the upload progress while the request runs.
    virtual bool dataUpload() const = 0;
};

} // namespace qrx
