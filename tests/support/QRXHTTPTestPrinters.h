#pragma once

// Readable GoogleTest output for the HTTP layer's results. Transport errors print their domain and
// code only: their reasons may quote the network layer, and nothing a test prints carries a secret.

#include <QRXSharing/HTTP/HTTPError.h>
#include <QRXSharing/HTTP/HTTPResult.h>

#include <ostream>

namespace qrx {

inline const char *requestErrorName(RequestError error)
{
    static const char *const names[] = {"noData", "dataDecodingError", "dataEncodingError", "headersDecodingError",
                                        "invalidResponseError", "invalidRequestError", "invalidURLError",
                                        "networkTaskInProgress"};
    const int index = int(error);
    return index >= 0 && index < 8 ? names[index] : "?";
}

inline void PrintTo(RequestError error, std::ostream *os) { *os << "RequestError::" << requestErrorName(error); }

inline void PrintTo(const HTTPError &error, std::ostream *os)
{
    if (const RequestError *request = error.requestError())
        PrintTo(*request, os);
    else if (const HTTPResponseError *response = error.responseError())
        *os << "HTTPResponseError(" << response->httpStatusCode() << ')';
    else if (const QRXError *transport = error.transportError())
        *os << "transport error(" << transport->domain().toStdString() << ", " << transport->code() << ')';
}

template <class T>
void PrintTo(const HTTPResult<T> &result, std::ostream *os)
{
    if (result.ok())
        *os << "success";
    else
        PrintTo(result.error(), os);
}

} // namespace qrx
