/*
 * Turns a request object into either a network-manager reply or a libcurl file upload, and brings
 * both back to one completion. send() builds and checks the request on the calling thread, claims
 * the client's single task slot under the lock, then runs start() on the manager's thread,
 * directly or queued. start() picks the transport; the upload's worker thread reports back through
 * a receiver object living on the manager's thread. The slot, the progress handler and the manager
 * pointer sit in a shared state that queued work can hold after the client is gone. Every path
 * that ends a claimed task completes it before calling the completion.
 */
#include "HTTPClient.h"

#include "AuthorizedRequestProtocol.h"
#include "HTTPCurl.h"
#include "HTTPCurlUpload.h"
#include "HTTPHeaderField.h"
#include "HTTPFileRegionDevice.h"
#include "HTTPURLError.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/QRXServiceSettings.h>

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <atomic>
#include <mutex>

namespace qrx {

namespace {

// Whether the transport failed, as opposed to an answer having arrived. The network layer also
// reports error answers as errors (404 as ContentNotFoundError, 400 as
// ProtocolInvalidOperationError); those are answers. Failures of the connection (including a
// cancellation after the header fields arrived) and of the protocol are the transport's.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // The enumeration is ordered by group: connection and proxy errors come before
    // ContentAccessDenied, content and server errors after it. The protocol group also lies after
    // it, so its two real failures are named one by one. A 500 answer, reported as
    // InternalServerError, therefore counts as an answer, while a proxy asking for authentication
    // counts as a transport failure.
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// Maps the network layer's error to the URL-loading code the caller sees. The flag matters for
// OperationCanceledError alone, where the error value cannot tell who aborted.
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
    // Errors without a closer match end here, a proxy time-out among them.
    default:
        return URLErrorUnknown;
    }
}

// Reports of a transfer on a worker thread, handed to the session's thread. The receiver is a
// child of the session: reports that would arrive after the session has gone are dropped, as the
// network manager drops the replies it still has when it goes.
class WorkerReportReceiver : public QObject
{
public:
    // The part that worker threads hold in place of the receiver itself. It outlives the receiver,
    // and its pointer turns null when the receiver goes, so a late report finds nothing to post
    // to.
    struct Link
    {
        std::mutex mutex;
        WorkerReportReceiver *receiver = nullptr;
    };

    // Must run on the session's thread, because the receiver becomes a child of the session. The
    // session owns the receiver; the link refers back to it by plain pointer, so the two do not
    // keep each other alive.
    static std::shared_ptr<Link> create(QObject *session)
    {
        auto link = std::make_shared<Link>();
        link->receiver = new WorkerReportReceiver(session, link);
        return link;
    }

    // From any thread.
    static void post(const std::shared_ptr<Link> &link, std::function<void(QObject *receiver)> report)
    {
        // The lock is held while posting, so the receiver cannot finish its destructor between the
        // test and the call. The report itself runs later, from the event loop and without this
        // lock.
        std::lock_guard locker(link->mutex);
        if (QObject *receiver = link->receiver) {
            QMetaObject::invokeMethod(receiver, [receiver, report = std::move(report)] { report(receiver); },
                                      Qt::QueuedConnection);
        }
    }

    ~WorkerReportReceiver() override
    {
        // Clearing the pointer first stops new posts; the QObject destructor that follows then
        // discards the reports already queued.
        std::lock_guard locker(m_link->mutex);
        m_link->receiver = nullptr;
    }

private:
    WorkerReportReceiver(QObject *session, std::shared_ptr<Link> link)
        : QObject(session)
        , m_link(std::move(link))
    {
    }

    std::shared_ptr<Link> m_link;
};

} // namespace

// Shared between the client and a start that is still queued. The mutex guards the task and the
// progress handler; the session pointer and the time-out are set once in the constructor and read
// without it.
struct HTTPClient::State
{
    QPointer<QNetworkAccessManager> session;
    std::chrono::milliseconds timeout;
    mutable QMutex mutex;
    std::shared_ptr<HTTPDataTask> task;
    UploadProgressHandler uploadProgress;
};

// A checked request on its way to a transport. At most one of data and device is set, and neither
// for a request without a body. The device moves on to the reply or the upload that reads it.
struct HTTPClient::BuiltRequest
{
    QNetworkRequest request;
    bool anyStatus = false;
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

// Gives up the client's share of the state. A running transfer holds its task and completion
// itself, but reaches the progress handler through a weak pointer, which is why progress ends here
// and the completion does not.
HTTPClient::~HTTPClient() = default;

std::shared_ptr<HTTPDataTask> HTTPClient::dataTask() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->task;
}

// The stored task is also what send() tests to see whether the client is busy. Storing null or a
// completed task makes the client count as idle.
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

// The handler is looked up afresh for each progress report, so a change takes effect in the middle
// of a running request. It is copied out under the lock and called after release, which lets it
// call back into the client without deadlock.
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
        // An empty answer is not this case: the manager's path always sets a body, so it arrives
        // as an empty byte array and succeeds.
        if (!result.value().body) {
            completion(RequestError::noData);
            return;
        }
        completion(std::move(*result.value().body));
    });
}

// Does all the checking that needs no network, in an order that decides which error the caller
// gets: address, credential, header fields, then body. It touches no client state, so it can run
// before the busy test.
HTTPResult<std::shared_ptr<HTTPClient::BuiltRequest>> HTTPClient::buildRequest(const RequestProtocol &request,
                                                                               std::chrono::milliseconds timeout)
{
    QUrl url = request.requestURL();
    if (url.isEmpty() || !url.isValid())
        return RequestError::invalidURLError;
    // The address rule holds for every request, wherever its address came from (configured, stored
    // with an account, handed out by the service): HTTPS, or plain HTTP to a loopback host only.
    if (!QRXServiceSettings::endpointURL(url))
        return RequestError::invalidURLError;

    std::optional<HTTPCredential> credential;
    if (const auto *authorized = dynamic_cast<const AuthorizedRequestProtocol *>(&request))
        credential = authorized->credential();
    // Tested before the origin is compared, so a malformed credential fails the request even where
    // it would not have been attached.
    if (credential && !credential->isValid())
        return RequestError::invalidRequestError;
    if (credential && !credential->appliesTo(url))
        credential.reset();   // not this request's service: it goes without
    // From here on the address may contain the credential. Later error texts made from it have to
    // go through redaction.
    if (credential && credential->placement() == HTTPCredential::Placement::queryItem)
        url = credential->addedToQuery(url);

    auto built = std::make_shared<BuiltRequest>();
    built->request.setUrl(url);
    built->request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // Each redirect is checked against the request's origin (see start()).
    built->request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Counts time without transfer, not the total duration. startFileUpload() reads the same value
    // back from the request for its own transport.
    built->request.setTransferTimeout(int(timeout.count()));
    built->method = request.method();

    const QMap<QString, QString> headers = request.headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (!HTTPHeaderField::isValidName(it.key()) || !HTTPHeaderField::isValidValue(it.value()))
            return RequestError::invalidRequestError;
        // Added, not set: a second field of the same name extends the first.
        const QByteArray name = it.key().toLatin1();
        // The map tells names apart by case but raw header fields do not, so two entries can meet
        // here. "Accept" with "text/html" followed by "accept" with "application/json" gives one
        // field, "text/html, application/json".
        QByteArray value = it.value().toUtf8();
        if (built->request.hasRawHeader(name))
            value = built->request.rawHeader(name) + ", " + value;
        built->request.setRawHeader(name, value);
    }
    // Set after the loop and without joining, so the credential replaces an Authorization field
    // that the request listed itself.
    if (credential && credential->placement() == HTTPCredential::Placement::authorizationHeader)
        built->request.setRawHeader("Authorization", credential->headerValue());

    // A failed result means the body could not be made; a successful result holding nothing means
    // the request has no body. The second is valid and leaves both data and device unset.
    const RequestBodyResult body = request.body();
    if (!body)
        return RequestError::dataEncodingError;
    if (const std::optional<RequestBody> &content = body.value()) {
        if (content->isFile()) {
            built->device = std::make_unique<HTTPFileRegionDevice>(content->filePath(), content->fileOffset(),
                                                                   content->fileLength(), content->fileHead(),
                                                                   content->fileTail());
            // Opened here so that an unreadable file is reported at once, before the client's slot
            // is taken.
            if (!built->device->openRegion())
                return RequestError::dataEncodingError;
            // This also enters the raw header list, from which startFileUpload() copies the fields
            // for libcurl.
            built->request.setHeader(QNetworkRequest::ContentLengthHeader, built->device->size());
        } else {
            built->data = content->data();
        }
    }
    return built;
}

void HTTPClient::request(std::shared_ptr<const RequestProtocol> request, SendCompletion completion)
{
    send(std::move(request), false, std::move(completion));
}

void HTTPClient::requestAnyStatus(std::shared_ptr<const RequestProtocol> request, SendCompletion completion)
{
    send(std::move(request), true, std::move(completion));
}

void HTTPClient::send(std::shared_ptr<const RequestProtocol> request, bool anyStatus, SendCompletion completion)
{
    // Built before the busy test, so a faulty request reports its own error even while another one
    // runs.
    HTTPResult<std::shared_ptr<BuiltRequest>> built = buildRequest(*request, m_state->timeout);
    if (!built) {
        completion(built.error());
        return;
    }
    built.value()->anyStatus = anyStatus;

    // The busy test and the claim of the slot are one step under the lock.
    auto task = std::shared_ptr<HTTPDataTask>(new HTTPDataTask);
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->task && m_state->task->state() != HTTPDataTask::State::completed) {
            // The completion may call straight back into this client, and the mutex is not
            // recursive, so it is released first.
            locker.unlock();
            completion(RequestError::networkTaskInProgress);
            return;
        }
        if (!m_state->session) {
            locker.unlock();
            completion(RequestError::invalidRequestError);
            return;
        }
        // From this moment dataTask() shows the new task, and it can be cancelled although no
        // transfer exists yet. Both transports handle that when they attach their cancel action.
        m_state->task = task;
    }

    // Read now because the request object does not travel to the session's thread; what was built
    // from it does.
    const bool dataUpload = request->dataUpload();
    QNetworkAccessManager *session = m_state->session.data();
    if (QThread::currentThread() == session->thread()) {
        start(m_state, task, built.value(), dataUpload, std::move(completion));
        return;
    }
    // The manager is used on its own thread only; the body's file goes there with the request.
    if (built.value()->device)
        built.value()->device->moveToThread(session->thread());
    // The queued call holds the state strongly, so the client may be destroyed before it runs.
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
        // An unfinished task blocks the client: send() would answer each later request with
        // networkTaskInProgress. The same order, complete first and then report, is kept at the
        // other exits.
        task->complete();
        completion(RequestError::invalidRequestError);
        return;
    }

    // Decided here rather than in send(), because the choice reads the manager's settings and so
    // belongs on its thread.
    if (usesFileTransport(*session, *built)) {
        startFileUpload(state, task, built, dataUpload, std::move(completion));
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
    // The network layer reads the device until the reply is finished. As a child of the reply it
    // lives that long and is deleted with it.
    if (built->device)
        built->device.release()->setParent(reply);

    // The client keeps the task after the reply has been deleted, so the cancel action must not
    // hold a plain pointer.
    QPointer<QNetworkReply> guard(reply);
    const bool attached = task->attach([guard] {
        // Posted, so that the reply aborts on its own thread.
        QMetaObject::invokeMethod(guard.data(), [guard] {
            if (guard)
                guard->abort();
        }, Qt::QueuedConnection);
    });
    if (!attached) {
        // Cancelled before it could start.
        reply->abort();
        // The finished handler is not connected yet, so the abort above reports nothing and the
        // completion below is the single one.
        reply->deleteLater();
        task->complete();
        completion(urlTransportError(URLErrorCancelled, urlErrorCancelledReason()));
        return;
    }

    if (dataUpload) {
        std::weak_ptr<State> weakState = state;
        // Starts at zero, so an opening report of 0 of 1000 calls nobody. Then 250 of 1000 calls
        // the handler with 0.25, and a repeated 250 is skipped.
        auto lastFraction = std::make_shared<double>(0.0);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [weakState, task, lastFraction](qint64 sent, qint64 total) {
            // The network layer ends every upload with a report of 0 of 0: that is no progress.
            if (total <= 0)
                return;
            // The task's counts are updated first, whether or not the fraction changed or the
            // client still exists.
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
    // A redirect within the request's origin is followed; one to another origin stops the reply.
    auto refusedRedirect = std::make_shared<std::optional<QUrl>>();
    // With the user-verified policy the reply waits for redirectAllowed() before it goes on. Each
    // target is compared with the first address, not with the previous hop, so a chain cannot
    // drift to another origin step by step.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url, refusedRedirect](const QUrl &target) {
        if (HTTPCredential::isSameOrigin(url, target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        *refusedRedirect = target;
        // The target is stored first because abort() leads to the finished handler, which would
        // otherwise see a cancellation nobody asked for and report a time-out.
        reply->abort();
    });
    const bool anyStatus = built->anyStatus;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, task, url, refusedRedirect, anyStatus,
                                                              completion = std::move(completion)] {
        reply->deleteLater();
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool cancelled = task->wasCancelled();
        // The task has completed, and the client is free, before the caller hears of it.
        task->complete();

        // A cancellation by the user takes precedence over a refused redirect and falls through to
        // the transport branch, which reports it as cancelled.
        if (*refusedRedirect && !cancelled) {
            completion(redirectRefusedError(**refusedRedirect));
            return;
        }

        // Tested before the status, because a connection lost in the middle of the body has a
        // valid status too. Read the other way round, a truncated 200 answer would pass as a
        // success.
        if (isTransportFailure(error)) {
            const qint64 code = urlErrorCode(error, cancelled);
            // The reply's own text for an aborted transfer speaks of a cancellation, so a time-out
            // that arrives that way gets its own wording.
            const QString reason = code == URLErrorTimedOut && error == QNetworkReply::OperationCanceledError
                                     ? urlErrorTimedOutReason()
                                     : redactedTransportReason(reply->errorString(), url);
            completion(urlTransportError(code, reason));
            return;
        }
        if (!status.isValid()) {
            completion(RequestError::invalidResponseError);
            return;
        }
        const qint64 statusCode = status.toLongLong();
        // Both ends are included: 304 and 399 succeed, while 400 gives HTTPResponseError unless
        // the caller asked for any status.
        if (!anyStatus && (statusCode < 200 || statusCode > 399)) {
            completion(HTTPResponseError(statusCode));
            return;
        }
        HTTPRawResponse answer;
        answer.body = reply->readAll();
        // The reply's address is the one reached after redirects, which may differ from the one
        // requested.
        answer.response = HTTPResponse(reply->url(), statusCode, reply->rawHeaderPairs());
        completion(std::move(answer));
    });
}

bool HTTPClient::usesFileTransport(const QNetworkAccessManager &session, const BuiltRequest &built)
{
    const QUrl url = built.request.url();
    const QString scheme = url.scheme();
    // Bodies held in memory and requests without one stay with the manager, and so does a HEAD
    // request even when it has a file.
    if (!built.device || built.method == HTTPMethod::HEAD)
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    // A manager that upgrades plain requests to known secure hosts keeps them.
    return scheme == QLatin1String("http") && !session.isStrictTransportSecurityEnabled();
}

// Runs on the session's thread up to the start of the upload, since it reads the manager's cookie
// jar and proxy settings and creates a child of the manager. It gathers by hand what the manager
// would otherwise add to a request.
void HTTPClient::startFileUpload(const std::shared_ptr<State> &state, const std::shared_ptr<HTTPDataTask> &task,
                                 const std::shared_ptr<BuiltRequest> &built, bool dataUpload,
                                 SendCompletion completion)
{
    QNetworkAccessManager *session = state->session.data();
    const QNetworkRequest &request = built->request;
    const QUrl url = request.url();

    HTTPCurlUpload::Request upload;
    upload.url = url;
    upload.method = httpMethodString(built->method).toLatin1();
    upload.timeout = std::chrono::milliseconds(request.transferTimeout());
    upload.authorities = request.sslConfiguration().caCertificates();
    upload.anyStatus = built->anyStatus;
    bool hasCookieField = false;
    // The list already holds the Authorization field and Content-Length set by buildRequest(), so
    // neither is added again here.
    for (const QByteArray &name : request.rawHeaderList()) {
        upload.headers.append({name, request.rawHeader(name)});
        hasCookieField = hasCookieField || name.compare("Cookie", Qt::CaseInsensitive) == 0;
    }
    // The cookies the session's jar holds for the site, unless the request brings its own.
    QNetworkCookieJar *jar = session->cookieJar();
    if (jar && !hasCookieField) {
        // Joined into a single field: cookies a=1 and b=2 give "a=1; b=2". With no matching cookie
        // no field is sent.
        QByteArray cookieField;
        for (const QNetworkCookie &cookie : jar->cookiesForUrl(url))
            cookieField += (cookieField.isEmpty() ? "" : "; ") + cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        if (!cookieField.isEmpty())
            upload.headers.append({QByteArrayLiteral("Cookie"), cookieField});
    }
    const std::optional<QNetworkProxy> proxy = HTTPCurlHandle::proxyFor(session, url);
    if (!proxy) {
        task->complete();
        completion(urlTransportError(URLErrorCannotConnectToHost, QStringLiteral("No suitable proxy found")));
        return;
    }
    upload.proxy = *proxy;
    // The upload takes over the file device, and the built request has none from here on.
    upload.body = std::move(built->device);

    // Created after the proxy exit, which would otherwise have to remove it. From here each way
    // out has to delete the receiver, or it would stay with the session until that ends.
    const std::shared_ptr<WorkerReportReceiver::Link> link = WorkerReportReceiver::create(session);

    HTTPCurlUpload::ProgressHandler progress;
    if (dataUpload) {
        // The worker reports far more often than anyone needs to hear it: one report at a time
        // waits for the session's thread, which then takes the latest count.
        struct Relay
        {
            std::atomic<qint64> sent{0};
            std::atomic<qint64> total{0};
            std::atomic<bool> pending{false};
            double lastFraction = 0.0;   // on the session's thread
        };
        auto relay = std::make_shared<Relay>();
        std::weak_ptr<State> weakState = state;
        progress = [task, relay, link, weakState](qint64 sent, qint64 total) {
            task->setUploadProgress(sent, total);
            relay->total = total;
            relay->sent = sent;
            // A true result means a report is already waiting, and it will pick up the counts just
            // stored. If 100, 200 and 300 of 1000 arrive before the session's thread gets to it,
            // the handler is called once, with 0.3.
            if (relay->pending.exchange(true))
                return;
            WorkerReportReceiver::post(link, [relay, weakState](QObject *) {
                // Cleared before the counts are read. A count stored after the reading then posts
                // a new report; with the order reversed, one arriving in between would be lost,
                // possibly the last.
                relay->pending = false;
                const double fraction = double(relay->sent) / double(relay->total);
                if (fraction == relay->lastFraction)
                    return;
                relay->lastFraction = fraction;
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
        };
    }

    // Called from the worker when the transfer ends. The completion is moved out, so this can
    // serve one call. Progress posted earlier to the same receiver is delivered before this
    // report.
    auto finish = [task, link, completion = std::move(completion)](HTTPCurlUpload::Result outcome) mutable {
        WorkerReportReceiver::post(link, [task, completion = std::move(completion),
                                          outcome = std::move(outcome)](QObject *receiver) mutable {
            // Deletion waits for the event loop, so the receiver and its parent can still be used
            // below.
            receiver->deleteLater();
            // Set-Cookie answers go into the session's jar, as the network manager stores them.
            auto *manager = qobject_cast<QNetworkAccessManager *>(receiver->parent());
            QNetworkCookieJar *cookieJar = manager ? manager->cookieJar() : nullptr;
            // Stored before the completion runs, so a request sent from inside the completion
            // already carries the new cookies.
            if (cookieJar && !outcome.setCookies.isEmpty()) {
                QList<QNetworkCookie> cookies;
                for (const QByteArray &field : std::as_const(outcome.setCookies))
                    cookies += QNetworkCookie::parseCookies(field);
                cookieJar->setCookiesFromUrl(cookies, outcome.url);
            }
            // The task has completed, and the client is free, before the caller hears of it.
            task->complete();
            completion(std::move(outcome.result));
        });
    };

    // A cancellation that comes while the transfer starts reaches it once it exists.
    struct Canceller
    {
        std::mutex mutex;
        bool cancelled = false;
        std::shared_ptr<HTTPCurlUpload> upload;
    };
    auto canceller = std::make_shared<Canceller>();
    // Can run on any thread that cancels the task. Before the upload exists it leaves just the
    // flag; afterwards it cancels the upload directly.
    const bool attached = task->attach([canceller] {
        std::lock_guard locker(canceller->mutex);
        canceller->cancelled = true;
        if (canceller->upload)
            canceller->upload->cancel();
    });
    if (!attached) {
        // Cancelled before it could start.
        WorkerReportReceiver::post(link, [](QObject *receiver) { receiver->deleteLater(); });
        // Neither handler has been given to an upload at this point, so the receiver is removed
        // and the completion called from here.
        task->complete();
        completion(urlTransportError(URLErrorCancelled, urlErrorCancelledReason()));
        return;
    }
    // The lock is held until the upload is stored, so a cancellation from another thread during
    // the start waits and then finds it.
    std::lock_guard locker(canceller->mutex);
    canceller->upload = HTTPCurlUpload::start(std::move(upload), std::move(progress), std::move(finish));
    // Covers a cancellation that came after the action was attached but before the lock was taken,
    // when there was no upload to cancel.
    if (canceller->cancelled)
        canceller->upload->cancel();
}

} // namespace qrx
