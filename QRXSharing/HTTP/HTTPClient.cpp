#include "HTTPClient.h"

#include "HTTPFileRegionDevice.h"

#include <QRXSharing/Platform/QRXError.h>

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace qrx {

namespace {

// Codes of the URL-loading error domain.
enum URLErrorCode : qint64 {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorSecureConnectionFailed = -1200,
};

// Whether the transport failed, as opposed to an answer having arrived. The network layer also
// reports error answers as errors (404 as ContentNotFoundError, 400 as
// ProtocolInvalidOperationError); those are answers. Failures of the connection (including a
// cancellation after the header fields arrived) and of the protocol are the transport's.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

qint64 urlErrorCode(QNetworkReply::NetworkError error, bool cancelledByUser)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // The transfer timeout aborts the reply the same way a user does.
        return cancelledByUser ? URLErrorCancelled : URLErrorTimedOut;
    case QNetworkReply::TimeoutError:
        return URLErrorTimedOut;
    case QNetworkReply::HostNotFoundError:
        return URLErrorCannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return URLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return URLErrorNetworkConnectionLost;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return URLErrorNotConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return URLErrorSecureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
        return URLErrorHTTPTooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return URLErrorUnsupportedURL;
    case QNetworkReply::ProtocolFailure:
        return URLErrorBadServerResponse;
    default:
        return URLErrorUnknown;
    }
}

// The network layer's reason may quote the URL; its query (tokens) and user info never leave here.
QString redactedReason(QString reason, const QUrl &url)
{
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    for (const QString &form : {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded())}) {
        if (!form.isEmpty())
            reason.replace(form, bare.toDisplayString());
    }
    return reason;
}

HTTPError transportError(qint64 code, const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(QRXURLErrorDomain), code, reason);
}

} // namespace

struct HTTPClient::State
{
    QPointer<QNetworkAccessManager> session;
    std::chrono::milliseconds timeout;
    mutable QMutex mutex;
    std::shared_ptr<HTTPDataTask> task;
    UploadProgressHandler uploadProgress;
};

struct HTTPClient::BuiltRequest
{
    QNetworkRequest request;
    HTTPMethod method = HTTPMethod::GET;
    std::optional<QByteArray> data;
    std::unique_ptr<HTTPFileRegionDevice> device;
};

HTTPClient::HTTPClient(QNetworkAccessManager *session, std::chrono::milliseconds timeout)
    : m_state(std::make_shared<State>())
{
    m_state->session = session;
    m_state->timeout = timeout;
}

HTTPClient::~HTTPClient() = default;

std::shared_ptr<HTTPDataTask> HTTPClient::dataTask() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->task;
}

void HTTPClient::setDataTask(std::shared_ptr<HTTPDataTask> task)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->task = std::move(task);
}

HTTPClient::UploadProgressHandler HTTPClient::uploadProgress() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->uploadProgress;
}

void HTTPClient::setUploadProgress(UploadProgressHandler handler)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->uploadProgress = std::move(handler);
}

std::chrono::milliseconds HTTPClient::timeout() const
{
    return m_state->timeout;
}

void HTTPClient::requestRawResponse(std::shared_ptr<const RequestProtocol> request, RawCompletion completion)
{
    this->request(std::move(request), [completion = std::move(completion)](HTTPResult<HTTPRawResponse> result) {
        if (!result) {
            completion(result.error());
            return;
        }
        if (!result.value().body) {
            completion(RequestError::noData);
            return;
        }
        completion(std::move(*result.value().body));
    });
}

HTTPResult<std::shared_ptr<HTTPClient::BuiltRequest>> HTTPClient::buildRequest(const RequestProtocol &request,
                                                                               std::chrono::milliseconds timeout)
{
    const QUrl url = request.requestURL();
    if (url.isEmpty() || !url.isValid())
        return RequestError::invalidURLError;

    auto built = std::make_shared<BuiltRequest>();
    built->request.setUrl(url);
    built->request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    built->request.setTransferTimeout(int(timeout.count()));
    built->method = request.method();

    const QMap<QString, QString> headers = request.headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Added, not set: a second field of the same name extends the first.
        const QByteArray name = it.key().toLatin1();
        QByteArray value = it.value().toUtf8();
        if (built->request.hasRawHeader(name))
            value = built->request.rawHeader(name) + ", " + value;
        built->request.setRawHeader(name, value);
    }

    const RequestBodyResult body = request.body();
    if (!body)
        return RequestError::dataEncodingError;
    if (const std::optional<RequestBody> &content = body.value()) {
        if (content->isFile()) {
            built->device = std::make_unique<HTTPFileRegionDevice>(content->filePath(), content->fileOffset(),
                                                                   content->fileLength());
            if (!built->device->openRegion())
                return RequestError::dataEncodingError;
            built->request.setHeader(QNetworkRequest::ContentLengthHeader, built->device->size());
        } else {
            built->data = content->data();
        }
    }
    return built;
}

void HTTPClient::request(std::shared_ptr<const RequestProtocol> request, SendCompletion completion)
{
    HTTPResult<std::shared_ptr<BuiltRequest>> built = buildRequest(*request, m_state->timeout);
    if (!built) {
        completion(built.error());
        return;
    }

    // The busy test and the claim of the slot are one step under the lock.
    auto task = std::shared_ptr<HTTPDataTask>(new HTTPDataTask);
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->task && m_state->task->state() != HTTPDataTask::State::completed) {
            locker.unlock();
            completion(RequestError::networkTaskInProgress);
            return;
        }
        if (!m_state->session) {
            locker.unlock();
            completion(RequestError::invalidRequestError);
            return;
        }
        m_state->task = task;
    }

    const bool dataUpload = request->dataUpload();
    QNetworkAccessManager *session = m_state->session.data();
    if (QThread::currentThread() == session->thread()) {
        start(m_state, task, built.value(), dataUpload, std::move(completion));
        return;
    }
    // The manager is used on its own thread only; the body's file goes there with the request.
    if (built.value()->device)
        built.value()->device->moveToThread(session->thread());
    QMetaObject::invokeMethod(session, [state = m_state, task, built = built.value(), dataUpload,
                                        completion = std::move(completion)]() mutable {
        start(state, task, built, dataUpload, std::move(completion));
    }, Qt::QueuedConnection);
}

void HTTPClient::start(const std::shared_ptr<State> &state, const std::shared_ptr<HTTPDataTask> &task,
                       const std::shared_ptr<BuiltRequest> &built, bool dataUpload, SendCompletion completion)
{
    QNetworkAccessManager *session = state->session.data();
    if (!session) {
        task->complete();
        completion(RequestError::invalidRequestError);
        return;
    }

    QNetworkRequest &request = built->request;
    QNetworkReply *reply = nullptr;
    const QByteArray verb = httpMethodString(built->method).toLatin1();
    if (built->device)
        reply = session->sendCustomRequest(request, verb, built->device.get());
    else if (built->data)
        reply = session->sendCustomRequest(request, verb, *built->data);
    else if (built->method == HTTPMethod::GET)
        reply = session->get(request);
    else if (built->method == HTTPMethod::HEAD)
        reply = session->head(request);
    else
        reply = session->sendCustomRequest(request, verb);
    if (built->device)
        built->device.release()->setParent(reply);

    if (!task->attach(reply)) {
        // Cancelled before it could start.
        reply->abort();
        reply->deleteLater();
        task->complete();
        completion(transportError(URLErrorCancelled, QStringLiteral("Operation canceled")));
        return;
    }

    if (dataUpload) {
        std::weak_ptr<State> weakState = state;
        auto lastFraction = std::make_shared<double>(0.0);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [weakState, task, lastFraction](qint64 sent, qint64 total) {
            // The network layer ends every upload with a report of 0 of 0: that is no progress.
            if (total <= 0)
                return;
            task->setUploadProgress(sent, total);
            const double fraction = double(sent) / double(total);
            if (fraction == *lastFraction)
                return;
            *lastFraction = fraction;
            std::shared_ptr<State> client = weakState.lock();
            if (!client)
                return;
            UploadProgressHandler handler;
            {
                QMutexLocker locker(&client->mutex);
                handler = client->uploadProgress;
            }
            if (handler)
                handler(fraction);
        });
    }

    const QUrl url = request.url();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, task, url, completion = std::move(completion)] {
        reply->deleteLater();
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool cancelled = task->wasCancelled();
        // The task has completed, and the client is free, before the caller hears of it.
        task->complete();

        if (isTransportFailure(error)) {
            const qint64 code = urlErrorCode(error, cancelled);
            const QString reason = code == URLErrorTimedOut && error == QNetworkReply::OperationCanceledError
                                     ? QStringLiteral("The request timed out.")
                                     : redactedReason(reply->errorString(), url);
            completion(transportError(code, reason));
            return;
        }
        if (!status.isValid()) {
            completion(RequestError::invalidResponseError);
            return;
        }
        const qint64 statusCode = status.toLongLong();
        if (statusCode < 200 || statusCode > 399) {
            completion(HTTPResponseError(statusCode));
            return;
        }
        HTTPRawResponse answer;
        answer.body = reply->readAll();
        answer.response = HTTPResponse(reply->url(), statusCode, reply->rawHeaderPairs());
        completion(std::move(answer));
    });
}

} // namespace qrx
