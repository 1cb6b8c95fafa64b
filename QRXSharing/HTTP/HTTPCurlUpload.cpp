#include "HTTPCurlUpload.h"

#include "HTTPCredential.h"
#include "HTTPCurl.h"
#include "HTTPURLError.h"

#include <curl/curl.h>

#include <QRXSharing/Platform/QRXWorkerGroup.h>


namespace qrx {

namespace {

// Large blocks keep the per-call overhead small (2 MiB is the most curl takes); the buffer is all of
// the body the transfer holds in memory.
constexpr long kUploadBufferSize = 2 * 1024 * 1024;
// As many redirections as the network manager follows.
constexpr int kMaximumRedirects = 50;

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

HTTPError unreadableAnswerError()
{
    return urlTransportError(URLErrorBadServerResponse, QStringLiteral("The server's answer could not be read."));
}

} // namespace

struct HTTPCurlUpload::Transfer
{
    Request request;
    ProgressHandler progress;
    Completion completion;

    HTTPCurlStopSwitch stopSwitch;   // cancel() stops the hop that runs, and every later one

    // One hop (the request, or a redirection of it), used by the worker only.
    struct Hop
    {
        Transfer *transfer = nullptr;
        HTTPCurlHandle *handle = nullptr;
        bool withBody = true;
        bool readFailed = false;
        bool expectingStatusLine = true;   // the next header line starts an answer
        bool unreadableAnswer = false;     // an answer began with a line that is no status line
        long answerStatus = 0;             // of the answer whose header fields are arriving
        QByteArray responseBody;
        QList<std::pair<QByteArray, QByteArray>> responseHeaders;
    };

    void run();
    Result perform();
    bool configure(Hop &hop, const QByteArray &method, curl_slist *&headerList);
    Result finish(Hop &hop, const HTTPCurlHandle::Outcome &outcome, const QUrl &url);

    static size_t readBody(char *buffer, size_t size, size_t count, void *context)
    {
        auto *hop = static_cast<Hop *>(context);
        HTTPFileRegionDevice &body = *hop->transfer->request.body;
        if (body.atEnd())
            return 0;
        const qint64 read = body.read(buffer, qint64(size * count));
        if (read <= 0) {
            // The file shrank or could not be read: a shorter body would be sent as complete.
            hop->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(read);
    }

    static int seekBody(void *context, curl_off_t offset, int origin)
    {
        auto *hop = static_cast<Hop *>(context);
        if (origin != SEEK_SET || !hop->transfer->request.body->seek(qint64(offset)))
            return CURL_SEEKFUNC_CANTSEEK;
        return CURL_SEEKFUNC_OK;
    }

    static size_t receiveHeader(char *data, size_t size, size_t count, void *context)
    {
        auto *hop = static_cast<Hop *>(context);
        hop->handle->noteActivity();
        const QByteArrayView line(data, qsizetype(size * count));
        if (line.trimmed().isEmpty()) {
            hop->expectingStatusLine = true;   // the header ends; another answer may follow
            return size * count;
        }
        if (hop->expectingStatusLine) {
            // Every answer starts with a status line we can read; one we cannot read is not
            // guessed at (libcurl reads more than we do), and the transfer ends here.
            const std::optional<qint64> status = HTTPResponse::statusOfStatusLine(line);
            if (!status || *status <= 0) {
                hop->unreadableAnswer = true;
                return 0;
            }
            hop->expectingStatusLine = false;
            // A new answer (after an interim answer, or a proxy's): only the last one counts.
            hop->responseHeaders.clear();
            hop->answerStatus = long(*status);
        } else if (auto field = HTTPResponse::fieldFromHeaderLine(line)) {
            hop->responseHeaders.append(*field);
        }
        return size * count;
    }

    static size_t receiveBody(char *data, size_t size, size_t count, void *context)
    {
        auto *hop = static_cast<Hop *>(context);
        hop->handle->noteActivity();
        hop->responseBody.append(data, qsizetype(size * count));
        return size * count;
    }
};

HTTPCurlUpload::HTTPCurlUpload()
    : m_transfer(std::make_unique<Transfer>())
{
}

HTTPCurlUpload::~HTTPCurlUpload() = default;

std::shared_ptr<HTTPCurlUpload> HTTPCurlUpload::start(Request request, ProgressHandler progress, Completion completion)
{
    std::shared_ptr<HTTPCurlUpload> upload(new HTTPCurlUpload);
    upload->m_transfer->request = std::move(request);
    upload->m_transfer->progress = std::move(progress);
    upload->m_transfer->completion = std::move(completion);
    // The worker keeps the transfer alive until it has reported; the process's worker group stops
    // it when the application goes.
    const std::weak_ptr<HTTPCurlUpload> weak = upload;
    QRXWorkerGroup::shared().start([upload] { upload->m_transfer->run(); }, [weak] {
        if (const std::shared_ptr<HTTPCurlUpload> running = weak.lock())
            running->cancel();
    });
    return upload;
}

void HTTPCurlUpload::cancel()
{
    m_transfer->stopSwitch.stop();
}

void HTTPCurlUpload::Transfer::run()
{
    Result result = perform();
    request.body.reset();
    Completion done = std::move(completion);
    progress = nullptr;
    done(std::move(result));
}

HTTPCurlUpload::Result HTTPCurlUpload::Transfer::perform()
{
    QUrl url = request.url;
    QByteArray method = request.method;
    bool withBody = true;
    // Cookies that redirections set are kept, as the network manager keeps them.
    QList<QByteArray> setCookies;
    for (int redirects = 0;; ++redirects) {
        HTTPCurlHandle::Options options;
        options.url = url;
        options.protocols = "http,https";
        options.idleTimeout = request.timeout;
        options.proxy = request.proxy;
        options.authorities = request.authorities;
        HTTPCurlHandle::Failure failure = HTTPCurlHandle::Failure::unprepared;
        const std::unique_ptr<HTTPCurlHandle> handle = HTTPCurlHandle::create(options, &failure);
        Hop hop;
        hop.transfer = this;
        hop.handle = handle.get();
        hop.withBody = withBody;
        curl_slist *headerList = nullptr;
        const bool prepared = handle && (!withBody || request.body->seek(0)) && configure(hop, method, headerList);
        if (!prepared) {
            curl_slist_free_all(headerList);
            Result result;
            result.url = url;
            result.result = urlTransportError(failure == HTTPCurlHandle::Failure::noSuitableProxy
                                                  ? URLErrorCannotConnectToHost : URLErrorUnknown,
                                              HTTPCurlHandle::reasonOf(failure));
            return result;
        }
        const HTTPCurlHandle::Outcome outcome = stopSwitch.perform(*handle);
        curl_slist_free_all(headerList);

        Result result = finish(hop, outcome, url);
        setCookies += result.setCookies;
        result.setCookies = setCookies;
        const long status = handle->responseCode();
        const std::optional<QUrl> target = handle->redirectURL();
        const bool redirected = result.result.ok() && status >= 300 && status <= 399 && status != 304 && target;
        if (!redirected)
            return result;
        // The redirection is followed here, within the request's origin only: the request's
        // header fields and body never go to a site it was not addressed to.
        if (!HTTPCredential::isSameOrigin(request.url, *target)) {
            result.result = redirectRefusedError(*target);
            return result;
        }
        if (redirects == kMaximumRedirects) {
            result.result = urlTransportError(URLErrorHTTPTooManyRedirects,
                                              QStringLiteral("Too many redirects were followed."));
            return result;
        }
        // As browsers do: 303 asks for the target with GET, and so do 301 and 302 after a POST; the
        // others repeat the request with its body.
        if (method != "HEAD" && (status == 303 || ((status == 301 || status == 302) && method == "POST"))) {
            method = "GET";
            withBody = false;
        }
        url = *target;
    }
}

bool HTTPCurlUpload::Transfer::configure(Hop &hop, const QByteArray &method, curl_slist *&headerList)
{
    CURL *easy = hop.handle->get();
    bool ok = curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop) == CURLE_OK
           // Compressed answers are accepted and decoded, as the network manager does.
           && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
    if (ok && hop.withBody) {
        ok = curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body->size())) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::readBody) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_READDATA, &hop) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::seekBody) == CURLE_OK
          && curl_easy_setopt(easy, CURLOPT_SEEKDATA, &hop) == CURLE_OK;
        if (ok && method != "PUT")
            ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData()) == CURLE_OK;
    } else if (ok && method == "HEAD") {
        ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (ok && method != "GET") {
        ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData()) == CURLE_OK;
    }
    if (!ok)
        return false;
    if (progress) {
        hop.handle->setProgressHandler([this](qint64 sent, qint64 total) {
            if (total > 0)
                progress(sent, total);
            return true;
        });
    }

    bool hasUserAgent = false;
    for (const auto &[name, value] : std::as_const(request.headers)) {
        // The length comes from the body; a waiting step before sending it is not wanted. A
        // redirection that drops the body drops its description too.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 || name.compare("Expect", Qt::CaseInsensitive) == 0)
            continue;
        if (!hop.withBody && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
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

HTTPCurlUpload::Result HTTPCurlUpload::Transfer::finish(Hop &hop, const HTTPCurlHandle::Outcome &outcome,
                                                        const QUrl &url)
{
    Result result;
    result.url = url;
    for (const auto &[name, value] : std::as_const(hop.responseHeaders)) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            result.setCookies.append(value);
    }

    const CURLcode code = CURLcode(outcome.code);
    if (outcome.stopped) {
        result.result = urlTransportError(URLErrorCancelled, urlErrorCancelledReason());
        return result;
    }
    if (outcome.timedOut) {
        result.result = urlTransportError(URLErrorTimedOut, urlErrorTimedOutReason());
        return result;
    }
    if (hop.unreadableAnswer) {
        result.result = unreadableAnswerError();
        return result;
    }
    if (hop.readFailed) {
        result.result = urlTransportError(URLErrorUnknown, QStringLiteral("The body's file could not be read."));
        return result;
    }
    if (code != CURLE_OK) {
        result.result = urlTransportError(urlErrorCode(code), redactedTransportReason(hop.handle->failureReason(code), url));
        return result;
    }
    const long status = hop.handle->responseCode();
    if (status <= 0)
        return result;   // no HTTP answer: invalidResponseError
    // libcurl read the status its own way; an answer the two read differently is not taken.
    if (status != hop.answerStatus) {
        result.result = unreadableAnswerError();
        return result;
    }
    if (!request.anyStatus && (status < 200 || status > 399)) {
        result.result = HTTPResponseError(status);
        return result;
    }
    HTTPRawResponse answer;
    answer.body = std::move(hop.responseBody);
    answer.response = HTTPResponse(url, status, hop.responseHeaders);
    result.result = std::move(answer);
    return result;
}

} // namespace qrx
