#include "HTTPCurlUpload.h"

#include "HTTPCredential.h"
#include "HTTPCurl.h"
#include "HTTPURLError.h"

#include <curl/curl.h>

#include <atomic>
#include <optional>
#include <mutex>
#include <thread>

namespace qrx {

namespace {

// Large blocks keep the per-call overhead small (2 MiB is the most curl takes); the buffer is all of
// the body the transfer holds in memory.
constexpr long kUploadBufferSize = 2 * 1024 * 1024;
// The longest single wait, so that the transfer time-out is checked even on a silent connection.
constexpr std::chrono::milliseconds kLongestWait{250};
// As many redirections as the network manager follows.
constexpr long kMaximumRedirects = 50;

qint64 urlErrorCode(CURLcode code)
{
    if (isCurlTLSFailure(code))
        return URLErrorSecureConnectionFailed;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return URLErrorUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return URLErrorCannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return URLErrorCannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLErrorBadServerResponse;
    default:
        return URLErrorUnknown;
    }
}

// The proxy as curl names it; empty for none.
QByteArray proxyURL(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = "http";
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = "socks5h";
        break;
    default:
        return {};
    }
    QByteArray host = QUrl::toAce(proxy.hostName());
    if (host.isEmpty())
        host = proxy.hostName().toLatin1();   // an address
    if (host.contains(':'))
        host = '[' + host + ']';
    return scheme + "://" + host + ':' + QByteArray::number(proxy.port());
}

} // namespace

struct HTTPCurlUpload::Transfer
{
    Request request;
    ProgressHandler progress;
    Completion completion;

    std::atomic<bool> cancelled{false};
    std::mutex multiMutex;
    CURLM *multi = nullptr;

    // Used by the worker only.
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastSent = -1;
    curl_off_t lastReceived = -1;
    bool readFailed = false;
    CURL *handle = nullptr;                // while the transfer runs
    long answerStatus = 0;                 // of the answer whose header fields are arriving
    std::optional<QUrl> refusedRedirect;   // a redirect to another origin, not followed
    QByteArray responseBody;
    QList<std::pair<QByteArray, QByteArray>> responseHeaders;
    char errorText[CURL_ERROR_SIZE] = {};

    void run();
    Result perform(CURL *easy);
    bool configure(CURL *easy, curl_slist *&headerList);

    static size_t readBody(char *buffer, size_t size, size_t count, void *context)
    {
        auto *transfer = static_cast<Transfer *>(context);
        HTTPFileRegionDevice &body = *transfer->request.body;
        if (body.atEnd())
            return 0;
        const qint64 read = body.read(buffer, qint64(size * count));
        if (read <= 0) {
            // The file shrank or could not be read: a shorter body would be sent as complete.
            transfer->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(read);
    }

    static int seekBody(void *context, curl_off_t offset, int origin)
    {
        auto *transfer = static_cast<Transfer *>(context);
        if (origin != SEEK_SET || !transfer->request.body->seek(qint64(offset)))
            return CURL_SEEKFUNC_CANTSEEK;
        return CURL_SEEKFUNC_OK;
    }

    static size_t receiveHeader(char *data, size_t size, size_t count, void *context)
    {
        auto *transfer = static_cast<Transfer *>(context);
        transfer->lastActivity = std::chrono::steady_clock::now();
        const QByteArrayView line(data, qsizetype(size * count));
        if (const std::optional<qint64> status = HTTPResponse::statusOfStatusLine(line)) {
            // A new answer (after an interim answer or a redirection): only the last one counts.
            transfer->responseHeaders.clear();
            transfer->answerStatus = *status;
        } else if (auto field = HTTPResponse::fieldFromHeaderLine(line)) {
            const auto &[name, value] = *field;
            transfer->responseHeaders.append(*field);
            if (transfer->answerStatus >= 300 && transfer->answerStatus <= 399 && transfer->answerStatus != 304
                && name.compare("Location", Qt::CaseInsensitive) == 0 && !transfer->acceptsRedirect(value))
                return 0;   // ends the transfer before curl follows
        }
        return size * count;
    }

    // Whether the Location of a redirect stays on the request's origin; remembers it if not.
    bool acceptsRedirect(const QByteArray &location)
    {
        char *current = nullptr;
        QUrl base = request.url;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current)
            base = QUrl::fromEncoded(QByteArray(current));
        const QUrl target = base.resolved(QUrl::fromEncoded(location));
        if (HTTPCredential::isSameOrigin(request.url, target))
            return true;
        refusedRedirect = target;
        return false;
    }

    static size_t receiveBody(char *data, size_t size, size_t count, void *context)
    {
        auto *transfer = static_cast<Transfer *>(context);
        transfer->lastActivity = std::chrono::steady_clock::now();
        transfer->responseBody.append(data, qsizetype(size * count));
        return size * count;
    }

    static int reportProgress(void *context, curl_off_t, curl_off_t received, curl_off_t total, curl_off_t sent)
    {
        auto *transfer = static_cast<Transfer *>(context);
        if (sent != transfer->lastSent || received != transfer->lastReceived)
            transfer->lastActivity = std::chrono::steady_clock::now();
        const bool sentMore = sent != transfer->lastSent;
        transfer->lastSent = sent;
        transfer->lastReceived = received;
        if (sentMore && total > 0 && transfer->progress)
            transfer->progress(qint64(sent), qint64(total));
        return transfer->cancelled ? 1 : 0;
    }
};

HTTPCurlUpload::HTTPCurlUpload()
    : m_transfer(std::make_unique<Transfer>())
{
}

HTTPCurlUpload::~HTTPCurlUpload() = default;

std::shared_ptr<HTTPCurlUpload> HTTPCurlUpload::start(Request request, ProgressHandler progress, Completion completion)
{
    ensureCurlInitialised();
    std::shared_ptr<HTTPCurlUpload> upload(new HTTPCurlUpload);
    upload->m_transfer->request = std::move(request);
    upload->m_transfer->progress = std::move(progress);
    upload->m_transfer->completion = std::move(completion);
    // The worker keeps the transfer alive until it has reported.
    std::thread([upload] { upload->m_transfer->run(); }).detach();
    return upload;
}

void HTTPCurlUpload::cancel()
{
    Transfer &transfer = *m_transfer;
    std::lock_guard locker(transfer.multiMutex);
    transfer.cancelled = true;
    if (transfer.multi)
        curl_multi_wakeup(transfer.multi);
}

void HTTPCurlUpload::Transfer::run()
{
    Result result;
    result.url = request.url;
    CURL *easy = curl_easy_init();
    handle = easy;
    curl_slist *headerList = nullptr;
    if (!easy || !configure(easy, headerList))
        result.result = urlTransportError(URLErrorUnknown, QStringLiteral("The request could not be prepared."));
    else
        result = perform(easy);
    if (easy)
        curl_easy_cleanup(easy);
    handle = nullptr;
    curl_slist_free_all(headerList);
    request.body.reset();
    Completion done = std::move(completion);
    progress = nullptr;
    done(std::move(result));
}

bool HTTPCurlUpload::Transfer::configure(CURL *easy, curl_slist *&headerList)
{
    const QByteArray url = request.url.toEncoded();
    const bool secure = request.url.scheme() == QLatin1String("https");
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
           // Redirections are followed, never from a secure connection to a plain one.
           && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaximumRedirects) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body->size())) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::readBody) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_READDATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::seekBody) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_SEEKDATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::reportProgress) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
           // Compressed answers are accepted and decoded, as the network manager does.
           && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
    if (!ok)
        return false;
    if (request.method != "PUT" && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData()) != CURLE_OK)
        return false;

    // The proxy was chosen by the caller; curl's own reading of the environment must not differ.
    const QByteArray proxy = proxyURL(request.proxy);
    if (curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData()) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_NOPROXY, "") != CURLE_OK)
        return false;
    if (!proxy.isEmpty() && !request.proxy.user().isEmpty()) {
        const QByteArray user = request.proxy.user().toUtf8();
        const QByteArray password = request.proxy.password().toUtf8();
        if (curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData()) != CURLE_OK
            || curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData()) != CURLE_OK)
            return false;
    }

    // Peers are verified against the given authorities only, or the system's when none are given.
    if (!request.caCertificatesPEM.isEmpty()) {
        curl_blob blob{request.caCertificatesPEM.data(), size_t(request.caCertificatesPEM.size()), CURL_BLOB_COPY};
        if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK
            || curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) != CURLE_OK
            || curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) != CURLE_OK)
            return false;
    }

    bool hasUserAgent = false;
    for (const auto &[name, value] : std::as_const(request.headers)) {
        // The length comes from the body; a waiting step before sending it is not wanted.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 || name.compare("Expect", Qt::CaseInsensitive) == 0)
            continue;
        hasUserAgent = hasUserAgent || name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        // "Name;" sends a field with an empty value; "Name:" would remove it.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        curl_slist *extended = curl_slist_append(headerList, line.constData());
        if (!extended)
            return false;
        headerList = extended;
    }
    curl_slist *extended = curl_slist_append(headerList, "Expect:");
    if (!extended)
        return false;
    headerList = extended;
    if (!hasUserAgent && curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0") != CURLE_OK)
        return false;
    return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK;
}

HTTPCurlUpload::Result HTTPCurlUpload::Transfer::perform(CURL *easy)
{
    Result result;
    result.url = request.url;
    CURLM *multiHandle = curl_multi_init();
    if (!multiHandle || curl_multi_add_handle(multiHandle, easy) != CURLM_OK) {
        if (multiHandle)
            curl_multi_cleanup(multiHandle);
        result.result = urlTransportError(URLErrorUnknown, QStringLiteral("The request could not be prepared."));
        return result;
    }
    {
        std::lock_guard locker(multiMutex);
        multi = multiHandle;
    }

    bool finished = false;
    bool timedOut = false;
    CURLcode code = CURLE_OK;
    lastActivity = std::chrono::steady_clock::now();
    while (!cancelled) {
        int running = 0;
        if (curl_multi_perform(multiHandle, &running) != CURLM_OK) {
            finished = true;
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                code = message->data.result;
            }
        }
        if (finished || running == 0)
            break;
        std::chrono::milliseconds wait = kLongestWait;
        if (request.timeout.count() > 0) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                    - lastActivity);
            if (idle >= request.timeout) {
                timedOut = true;
                break;
            }
            wait = std::min(wait, request.timeout - idle);
        }
        // cancel() wakes the wait early.
        curl_multi_poll(multiHandle, nullptr, 0, int(std::max<qint64>(wait.count(), 1)), nullptr);
    }
    {
        std::lock_guard locker(multiMutex);
        multi = nullptr;
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char *effectiveURL = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL) == CURLE_OK && effectiveURL)
        result.url = QUrl::fromEncoded(QByteArray(effectiveURL));
    curl_multi_remove_handle(multiHandle, easy);
    curl_multi_cleanup(multiHandle);

    for (const auto &[name, value] : std::as_const(responseHeaders)) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            result.setCookies.append(value);
    }

    if (cancelled && !(finished && code == CURLE_OK)) {
        result.result = urlTransportError(URLErrorCancelled, urlErrorCancelledReason());
        return result;
    }
    if (timedOut) {
        result.result = urlTransportError(URLErrorTimedOut, urlErrorTimedOutReason());
        return result;
    }
    if (refusedRedirect) {
        result.result = redirectRefusedError(*refusedRedirect);
        return result;
    }
    if (readFailed) {
        result.result = urlTransportError(URLErrorUnknown, QStringLiteral("The body's file could not be read."));
        return result;
    }
    if (!finished || code != CURLE_OK) {
        QString reason = QString::fromUtf8(errorText).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(code));
        result.result = urlTransportError(urlErrorCode(code), redactedTransportReason(reason, request.url));
        return result;
    }
    if (status <= 0)
        return result;   // no HTTP answer: invalidResponseError
    if (!request.anyStatus && (status < 200 || status > 399)) {
        result.result = HTTPResponseError(status);
        return result;
    }
    HTTPRawResponse answer;
    answer.body = std::move(responseBody);
    answer.response = HTTPResponse(result.url, status, responseHeaders);
    result.result = std::move(answer);
    return result;
}

} // namespace qrx
