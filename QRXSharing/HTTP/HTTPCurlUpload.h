#pragma once

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPFileRegionDevice.h>

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qrx {

// One request whose body streams from a file, sent with libcurl on a worker thread of its own.
// The network manager hands a streamed body to its network thread in small pieces with a thread
// hop for each, which caps such uploads far below what the link carries; here the worker reads
// the file in large blocks straight into the connection, with a bounded buffer.
//
// The caller prepares what the manager would have added (cookies, proxy, trusted authorities);
// the handle comes from HTTPCurlHandle, as every libcurl transfer's does. The answer is judged as
// the manager's answers are: 200 to 399 succeed, other statuses give HTTPResponseError, and
// transport failures come as URL-loading errors whose reason quotes no query or user info. An
// answer whose status line cannot be read fails as a bad server response. Redirects are followed
// here, not by libcurl, and within the request's origin only: one to another origin ends the
// transfer with redirectRefusedError(), and nothing is sent there.
class HTTPCurlUpload
{
public:
    struct Request
    {
        QUrl url;
        QByteArray method;                                   // sent as given
        QList<std::pair<QByteArray, QByteArray>> headers;    // names unique (case-insensitively)
        std::unique_ptr<HTTPFileRegionDevice> body;          // open, read from its start
        std::chrono::milliseconds timeout{0};                // longest time without transfer; 0: none
        QNetworkProxy proxy{QNetworkProxy::NoProxy};         // chosen by HTTPCurlHandle::proxyFor()
        std::optional<QList<QSslCertificate>> authorities;   // trusted beside the system's
        bool anyStatus = false;                              // every HTTP answer succeeds
    };

    struct Result
    {
        HTTPResult<HTTPRawResponse> result = RequestError::invalidResponseError;
        QUrl url;                        // where the last answer came from
        QList<QByteArray> setCookies;    // the last answer's Set-Cookie fields
    };

    // Both are called on the worker thread. Progress: bytes of the body sent so far and in all,
    // each time the count changes. The completion is called exactly once.
    using ProgressHandler = std::function<void(qint64 sent, qint64 total)>;
    using Completion = std::function<void(Result)>;

    // Starts the transfer on a new worker thread (of QRXWorkerGroup::shared()). The returned object
    // stops it (cancel()).
    static std::shared_ptr<HTTPCurlUpload> start(Request request, ProgressHandler progress, Completion completion);

    // Stops the transfer (from any thread) without waiting for it; it then completes with the
    // cancellation error, unless it had already ended.
    void cancel();

    ~HTTPCurlUpload();
    HTTPCurlUpload(const HTTPCurlUpload &) = delete;
    HTTPCurlUpload &operator=(const HTTPCurlUpload &) = delete;

private:
    struct Transfer;
    HTTPCurlUpload();

    std::unique_ptr<Transfer> m_transfer;
};

} // namespace qrx
