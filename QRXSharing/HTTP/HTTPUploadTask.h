#pragma once

#include <QRXSharing/HTTP/HTTPClient.h>

#include <atomic>
#include <memory>

namespace qrx {

// One running upload of a web output: the request sent on a client of its own (a body from a file
// streams through the client's file transport), its progress and a way to cancel it. Progress is
// the share of the body sent, from 0 to 1; the network layer's closing report of 0 bytes of 0 is no
// progress, and once the answer is in the upload counts as complete. Safe to use from any thread.
class HTTPUploadTask
{
public:
    // Sends the request (HTTPClient::requestAnyStatus: every answer succeeds with its body). The
    // completion runs once, on the session's thread, or at once when the request cannot be sent.
    static std::shared_ptr<HTTPUploadTask> start(std::shared_ptr<const RequestProtocol> request,
                                                 HTTPClient::SendCompletion completion);

    // Stops the transfer; the completion then has the transport's cancellation error.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    double fractionCompleted() const;

    HTTPUploadTask(const HTTPUploadTask &) = delete;
    HTTPUploadTask &operator=(const HTTPUploadTask &) = delete;

private:
    HTTPUploadTask() = default;

    std::shared_ptr<HTTPClient> m_client = std::make_shared<HTTPClient>();
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_answered{false};
};

} // namespace qrx
