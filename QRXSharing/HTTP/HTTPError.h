#pragma once

#include <QRXSharing/HTTP/HTTPResponseError.h>
#include <QRXSharing/HTTP/RequestError.h>
#include <QRXSharing/Platform/QRXError.h>

#include <variant>

namespace qrx {

// Why an HTTP request failed: one of the client's own reasons, an HTTP answer outside the success
// range, or the transport's error (URL-loading domain, e.g. cancelled, timed out, cannot connect).
class HTTPError
{
public:
    HTTPError(RequestError error) : m_error(error) {}
    HTTPError(HTTPResponseError error) : m_error(error) {}
    HTTPError(QRXError transportError) : m_error(std::move(transportError)) {}

    // Exactly one of these is set.
    const RequestError *requestError() const { return std::get_if<RequestError>(&m_error); }
    const HTTPResponseError *responseError() const { return std::get_if<HTTPResponseError>(&m_error); }
    const QRXError *transportError() const { return std::get_if<QRXError>(&m_error); }

    bool operator==(const HTTPError &other) const = default;

private:
    std::variant<RequestError, HTTPResponseError, QRXError> m_error;
};

} // namespace qrx
