#pragma once

#include <QRXSharing/HTTP/HTTPCredential.h>
#include <QRXSharing/HTTP/RequestProtocol.h>

#include <optional>

namespace qrx {

// A request that carries its service's credential. The HTTP client attaches the credential only
// when the request's URL is on the credential's origin; a request to any other address (an upload
// target the service handed out, say) goes without it. Requests never put the credential into
// their own header fields.
class AuthorizedRequestProtocol : public RequestProtocol
{
public:
    // None: the request goes unsigned.
    virtual std::optional<HTTPCredential> credential() const = 0;
};

} // namespace qrx
