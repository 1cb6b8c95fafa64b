#include "HTTPServiceRequest.h"

#include "HTTPClient.h"

#include <QRXSharing/Platform/QRXMainQueue.h>

namespace qrx {

void HTTPServiceRequest::sendReadingJSON(std::shared_ptr<const HTTPServiceRequest> request, JSONCompletion completion)
{
    auto client = std::make_shared<HTTPClient>();
    // The completion keeps the client until the answer is in.
    client->requestAnyStatus(std::move(request), [client, completion = std::move(completion)](
                                                     HTTPResult<HTTPRawResponse> result) {
        JSONReplyReader::Reply reply = JSONReplyReader::read(result);
        // Failures found before sending arrive here at once, on the caller's thread.
        if (QRXMainQueue::isMainThread()) {
            completion(std::move(reply));
            return;
        }
        QRXMainQueue::async([completion, reply = std::move(reply)] { completion(reply); });
    });
}

} // namespace qrx
