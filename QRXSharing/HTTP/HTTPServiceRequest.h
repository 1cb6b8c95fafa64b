#pragma once

#include <QRXSharing/HTTP/AuthorizedRequestProtocol.h>
#include <QRXSharing/HTTP/JSONReplyReader.h>

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// A web output's request to its service, as a plain value: where it goes, how, with which header
// fields and body, and the service's credential (attached by the client on the service's origin
// only, see AuthorizedRequestProtocol).
class HTTPServiceRequest : public AuthorizedRequestProtocol
{
public:
    HTTPMethod method() const override { return verb; }
    QUrl requestURL() const override { return url; }
    QMap<QString, QString> headers() const override { return fields; }
    RequestBodyResult body() const override { return std::optional<RequestBody>(content); }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return upload; }
    std::optional<HTTPCredential> credential() const override { return signature; }

    HTTPMethod verb = HTTPMethod::GET;
    QUrl url;
    QMap<QString, QString> fields;
    std::optional<RequestBody> content;
    std::optional<HTTPCredential> signature;
    bool upload = false;

    using JSONCompletion = std::function<void(JSONReplyReader::Reply)>;

    // Sends the request on a client of its own and hands on the answer, whatever its status, read
    // by JSONReplyReader. The completion runs once, on the main thread: later for an answer, at
    // once (on the main thread) for a request that cannot be sent.
    static void sendReadingJSON(std::shared_ptr<const HTTPServiceRequest> request, JSONCompletion completion);
};

} // namespace qrx
