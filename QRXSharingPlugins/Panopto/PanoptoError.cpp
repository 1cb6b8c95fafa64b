/*
 * Turns a failure of the Panopto output into the error object the host receives. The kind of
 * failure picks the error domain, and the code is the enum value or the HTTP status.
 */
#include "PanoptoError.h"

#include <QRXSharing/HTTP/HTTPURLError.h>

namespace qrx {

PanoptoFailure PanoptoFailure::cancelled()
{
    return PanoptoFailure(urlTransportError(URLErrorCancelled, urlErrorCancelledReason()));
}

QRXError makePanoptoError(PanoptoError error)
{
    return QRXError(QString::fromLatin1(PanoptoErrorDomain), qint64(error));
}

qint64 PanoptoFailure::httpStatusCode() const
{
    if (const HTTPError *http = httpError()) {
        if (const HTTPResponseError *response = http->responseError())
            return response->httpStatusCode();
    }
    return 0;
}

QRXError PanoptoFailure::toError() const
{
    if (const PanoptoError *own = panoptoError())
        return makePanoptoError(*own);
    // Not null here: the variant holds one of two alternatives, and the other has just been ruled
    // out.
    const HTTPError &http = *httpError();
    if (const RequestError *request = http.requestError())
        return QRXError(QString::fromLatin1(PanoptoRequestErrorDomain), qint64(*request));
    if (const HTTPResponseError *response = http.responseError())
        return QRXError(QString::fromLatin1(PanoptoHTTPResponseErrorDomain), response->httpStatusCode());
    // The request and response cases are gone by now, so the transport error is what remains.
    return *http.transportError();
}

} // namespace qrx
