#pragma once

#include <QRXSharing/HTTP/DecodableResponse.h>
#include <QRXSharing/HTTP/HTTPDataTask.h>
#include <QRXSharing/HTTP/HTTPResponse.h>
#include <QRXSharing/HTTP/HTTPResult.h>
#include <QRXSharing/HTTP/HTTPSession.h>
#include <QRXSharing/HTTP/RequestProtocol.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qrx {

// What the sending step hands on for an answer in the success range.
struct HTTPRawResponse
{
    std::optional<QByteArray> body;
    std::optional<HTTPResponse> response;
};

// Sends requests over a network manager, one at a time: while a request runs, a further send fails
// at once with RequestError::networkTaskInProgress. Answers with status 200 to 399 succeed; others
// give HTTPResponseError; transport failures come as the transport's error (URL-loading domain:
// cancelled -999, timed out -1001, cannot find host -1003, cannot connect -1004, connection lost
// -1005, offline -1009, secure connection failed -1200) with its own reason.
//
// A body that streams from a file (http and https) is sent with libcurl on a worker thread of its
// own rather than through the manager, which moves streamed bodies far more slowly; everything
// seen from outside stays the same: the manager's cookie jar, proxy choice and trusted
// authorities, the time-out, progress, cancellation, the answers and errors, and the thread the
// completion runs on.
//
// Addresses: every request's URL must be HTTPS, or plain HTTP to a loopback host
// (QRXServiceSettings::endpointURL), whatever gave it; any other fails at once with
// RequestError::invalidURLError and nothing is sent.
//
// Credentials: a request that answers AuthorizedRequestProtocol has its credential attached only
// when its URL is on the credential's origin. Header fields (the credential's included) whose
// name is no token or whose value holds CR, LF or NUL stop the request before anything is sent,
// with RequestError::invalidRequestError.
//
// Redirects are followed only within the request's origin (scheme, host and port); a redirect to
// another origin is not followed, and the request fails with the transport error
// redirectRefusedError() (URL-loading domain, bad server response, the other site named). So a
// request's header fields and credential never reach a site it was not addressed to.
//
// Failures found before sending (no URL, no body, busy) reach the completion synchronously, on the
// calling thread. Everything else, the completion included, runs on the network manager's thread;
// the client has become idle by the time a completion runs, so a completion may send the next
// request. The client writes no log, and no error text it makes carries a header value or a query.
// Destroying the client neither cancels its request nor drops the completion; only progress
// reports stop.
class HTTPClient
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    using RawCompletion = std::function<void(HTTPResult<QByteArray>)>;
    using SendCompletion = std::function<void(HTTPResult<HTTPRawResponse>)>;
    using UploadProgressHandler = std::function<void(double fractionCompleted)>;

    // `timeout`: the longest time a request may go without any transfer before it fails.
    explicit HTTPClient(QNetworkAccessManager *session = HTTPSession::shared(),
                        std::chrono::milliseconds timeout = defaultTimeout);
    virtual ~HTTPClient();

    HTTPClient(const HTTPClient &) = delete;
    HTTPClient &operator=(const HTTPClient &) = delete;

    // The most recently started request; replaced by the next one, never cleared. Cancel it to
    // cancel the current request.
    std::shared_ptr<HTTPDataTask> dataTask() const;
    void setDataTask(std::shared_ptr<HTTPDataTask> task);

    // Called with the fraction sent each time it changes while a request whose dataUpload() is true
    // runs; unset after construction.
    UploadProgressHandler uploadProgress() const;
    void setUploadProgress(UploadProgressHandler handler);

    std::chrono::milliseconds timeout() const;

    // Sends the request and decodes the answer into T: its body as JSON when the request's
    // expectedBodyResponse() is true, else an object of its header fields. The completion is
    // called exactly once.
    template <DecodableResponse T>
    void requestDecodableResponse(std::shared_ptr<const RequestProtocol> request,
                                  std::function<void(HTTPResult<T>)> completion);

    // Sends the request and hands on the answer's body bytes. The completion is called exactly once.
    virtual void requestRawResponse(std::shared_ptr<const RequestProtocol> request, RawCompletion completion);

    // The sending step both entries share.
    virtual void request(std::shared_ptr<const RequestProtocol> request, SendCompletion completion);

    // The sending step for services whose error answers carry a body to read: every HTTP answer,
    // whatever its status, succeeds with its body and header fields; only the client's own
    // failures and the transport's fail.
    void requestAnyStatus(std::shared_ptr<const RequestProtocol> request, SendCompletion completion);

    // Body decoding: the body as JSON, decoded into T.
    template <DecodableResponse T>
    static void handleResponse(const std::optional<QByteArray> &body, const std::optional<HTTPResponse> &response,
                               const std::function<void(HTTPResult<T>)> &completion);

    // Header decoding: the answer's header fields as one JSON object, decoded into T.
    template <DecodableResponse T>
    static void handleNoBodyResponse(const std::optional<HTTPResponse> &response,
                                     const std::function<void(HTTPResult<T>)> &completion);

private:
    struct State;
    struct BuiltRequest;

    static HTTPResult<std::shared_ptr<BuiltRequest>> buildRequest(const RequestProtocol &request,
                                                                  std::chrono::milliseconds timeout);
    void send(std::shared_ptr<const RequestProtocol> request, bool anyStatus, SendCompletion completion);
    static void start(const std::shared_ptr<State> &state, const std::shared_ptr<HTTPDataTask> &task,
                      const std::shared_ptr<BuiltRequest> &built, bool dataUpload, SendCompletion completion);
    // Requests whose body streams from a file go over the file transport (HTTPCurlUpload);
    // everything else over the network manager.
    static bool usesFileTransport(const QNetworkAccessManager &session, const BuiltRequest &built);
    static void startFileUpload(const std::shared_ptr<State> &state, const std::shared_ptr<HTTPDataTask> &task,
                                const std::shared_ptr<BuiltRequest> &built, bool dataUpload,
                                SendCompletion completion);

    std::shared_ptr<State> m_state;
};

template <DecodableResponse T>
void HTTPClient::requestDecodableResponse(std::shared_ptr<const RequestProtocol> request,
                                          std::function<void(HTTPResult<T>)> completion)
{
    this->request(request, [request, completion](HTTPResult<HTTPRawResponse> result) {
        if (!result) {
            completion(result.error());
            return;
        }
        if (request->expectedBodyResponse())
            handleResponse<T>(result.value().body, result.value().response, completion);
        else
            handleNoBodyResponse<T>(result.value().response, completion);
    });
}

template <DecodableResponse T>
void HTTPClient::handleResponse(const std::optional<QByteArray> &body, const std::optional<HTTPResponse> &response,
                                const std::function<void(HTTPResult<T>)> &completion)
{
    if (!body) {
        completion(RequestError::noData);
        return;
    }
    if (!response) {
        completion(RequestError::invalidResponseError);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        completion(RequestError::dataDecodingError);
        return;
    }
    const QJsonValue json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    std::optional<T> value = T::fromJSON(json);
    if (!value) {
        completion(RequestError::dataDecodingError);
        return;
    }
    completion(std::move(*value));
}

template <DecodableResponse T>
void HTTPClient::handleNoBodyResponse(const std::optional<HTTPResponse> &response,
                                      const std::function<void(HTTPResult<T>)> &completion)
{
    if (!response) {
        completion(RequestError::invalidResponseError);
        return;
    }
    QJsonObject fields;
    for (auto it = response->allHeaderFields().cbegin(); it != response->allHeaderFields().cend(); ++it)
        fields.insert(it.key(), it.value());
    std::optional<T> value = T::fromJSON(fields);
    if (!value) {
        completion(RequestError::headersDecodingError);
        return;
    }
    completion(std::move(*value));
}

} // namespace qrx
