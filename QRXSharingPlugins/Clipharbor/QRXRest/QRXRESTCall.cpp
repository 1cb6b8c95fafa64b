/*
 * Sends one REST request through libcurl and turns the outcome into a QRXRESTResponse. The
 * constructor and the addParameter methods collect parameters; performAndReturnResponse then
 * completes them, builds the URL, headers and body, and tries until it gets an answer, a final
 * failure or the attempt limit. Each try has its own Attempt, through which libcurl's callbacks
 * store the reply, feed the body and report progress. A proxy's demand for credentials goes
 * through negotiateWithProxy and is retried without being counted. The call blocks its thread,
 * pauses between attempts included.
 */
#include "QRXRESTCall.h"

#include <QRXSharing/HTTP/HTTPCredential.h>

#include "QRXRESTCallProgressObserver.h"
#include "QRXRESTErrorSSL.h"
#include "QRXRESTProxyAuthentication.h"
#include "QRXRESTResponse.h"
#include "QRXRESTServer.h"
#include "QRXRESTServerDelegate.h"
#include "QRXRESTStreamResponse.h"
#include "QRXXMLElement.h"

#include <QRXSharing/HTTP/HTTPCurl.h>
#include <QRXSharing/HTTP/HTTPResponse.h>

#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace qrx {

Q_LOGGING_CATEGORY(lcRest, "qrx.rest", QtWarningMsg)

// The state of one attempt, shared with libcurl's callbacks.
struct QRXRESTCall::Attempt
{
    QRXRESTCall *call = nullptr;
    const QRXRESTBody *body = nullptr;
    // New for each attempt, so a retry sends the body from its first byte again.
    std::unique_ptr<QRXRESTBodyReader> reader;
    QByteArray reply;
    bool stoppedByObserver = false;
    // The reply grew past what the client reads; the transfer was stopped.
    bool replyTooLarge = false;
    // The "Proxy-Authenticate" fields of the latest answer's header.
    QList<QByteArray> proxyChallenges;

    static size_t write(char *data, size_t size, size_t count, void *context)
    {
        auto *attempt = static_cast<Attempt *>(context);
        const qsizetype length = qsizetype(size * count);
        // Checked before appending, so the reply never exceeds the limit, while one of exactly
        // that size is kept. Returning less than was offered makes libcurl end the transfer with
        // an error.
        if (attempt->reply.size() + length > QRXXMLMaxDocumentBytes) {
            attempt->replyTooLarge = true;
            return 0;   // aborts the transfer
        }
        attempt->reply.append(data, length);
        return size * count;
    }

    static size_t header(char *data, size_t size, size_t count, void *context)
    {
        auto *attempt = static_cast<Attempt *>(context);
        const QByteArrayView line(data, qsizetype(size * count));
        if (HTTPResponse::statusOfStatusLine(line))
            attempt->proxyChallenges.clear();   // a new answer (a proxy's, then the server's)
        else if (const auto field = HTTPResponse::fieldFromHeaderLine(line);
                 field && field->first.compare("Proxy-Authenticate", Qt::CaseInsensitive) == 0)
            attempt->proxyChallenges.append(field->second);
        // Lines of no interest are reported as consumed too; a smaller number would abort the
        // transfer.
        return size * count;
    }

    static size_t read(char *buffer, size_t size, size_t count, void *context)
    {
        auto *attempt = static_cast<Attempt *>(context);
        const qint64 n = attempt->reader->read(buffer, qint64(size * count));
        // An unreadable file region aborts the request, since a plain 0 would tell libcurl that
        // the body had ended.
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }

    // False stops the transfer.
    bool progress(qint64 uploaded)
    {
        if (!call->m_observer || !body)
            return true;
        qCDebug(lcRest) << "Upload timer is being called!!!";
        if (!call->m_observer->updateProgress(uploaded, call->m_progressId)) {
            stoppedByObserver = true;
            return false;
        }
        return true;
    }
};

// Returns the credentials for the next try; an empty result makes the caller give up with a proxy
// error. A challenge that cannot be used, or one that needs no user name and password, gives back
// the previous credentials unchanged. Refused ones are cleared before new ones are requested.
std::optional<QRXRESTProxyCredentials>
QRXRESTCall::negotiateWithProxy(const QString &proxyHost, const QList<QByteArray> &challenges,
                                const std::optional<QRXRESTProxyCredentials> &previous)
{
    const QRXRESTProxyAuthentication authentication = QRXRESTProxyAuthentication::fromChallenges(challenges);
    if (!authentication.isValid()) {
        qCDebug(lcRest) << "invalid credentials";
        return previous;
    }
    // Credentials given before were refused.
    if (previous)
        m_server.clearCredentialsForProxy(proxyHost);
    if (authentication.requiresUserNameAndPassword())
        return m_server.getCredentialsForProxy(proxyHost, authentication.requiresAccountDomain());
    return previous;
}

QRXRESTCall::QRXRESTCall(const QString &method, QRXRESTServer &server, const std::optional<QVariantMap> &options)
    : m_server(server)
{
    m_parameters.insert(QStringLiteral("method"), method);
    const QMap<QString, QString> &common = server.commonParameters();
    // Inserting replaces an entry of the same name, so a common parameter called "method" would
    // win over the argument, and parameters added later win over both.
    for (auto it = common.cbegin(); it != common.cend(); ++it)
        m_parameters.insert(it.key(), it.value());
    m_maxNumberOfAttempts = server.maxNumberOfAttempts();
    m_timeOut = server.timeOut();
    if (options) {
        // Options override the server's defaults. A value that is not a number becomes 0, which
        // still means one attempt, as the limit is tested after a try, and a time-out of one
        // second.
        if (options->contains(QLatin1String(QRXRESTOptionMaxNumberOfAttempts)))
            m_maxNumberOfAttempts = options->value(QLatin1String(QRXRESTOptionMaxNumberOfAttempts)).toInt();
        if (options->contains(QLatin1String(QRXRESTOptionTimeOut)))
            m_timeOut = options->value(QLatin1String(QRXRESTOptionTimeOut)).toInt();
        if (options->contains(QLatin1String(QRXRESTOptionBearerToken)))
            m_bearerToken = options->value(QLatin1String(QRXRESTOptionBearerToken)).toString();
    }
}

QRXRESTCall::~QRXRESTCall() = default;

bool QRXRESTCall::addParameter(const QString &name, const QVariant &value)
{
    // A refused value leaves an earlier one of the same name in place. addParameters ignores the
    // refusal and returns true.
    if (!value.isValid() || value.isNull())
        return false;
    m_parameters.insert(name, value);
    return true;
}

bool QRXRESTCall::addParameter(const QString &name, const QRXRESTDataPart &data)
{
    m_dataParameters.insert(name, data);
    return true;
}

bool QRXRESTCall::addParameters(const QVariantMap &parameters)
{
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        addParameter(it.key(), it.value());
    return true;
}

void QRXRESTCall::setObserver(QRXRESTCallProgressObserver *observer, const QVariant &progressId)
{
    // The observer is not owned and is called while the transfer runs, so it must live until
    // performAndReturnResponse returns.
    m_observer = observer;
    m_progressId = progressId;
}

QString QRXRESTCall::generateURL() const
{
    // The server's url() has to come without a scheme, since https is put in front of it here.
    return QStringLiteral("https://") + m_server.url() + generateURLParameters();
}

// Returns null when the URL, method or bearer token is unusable, before anything is sent. Later
// failures give a response that carries an error.
std::shared_ptr<QRXRESTResponse> QRXRESTCall::performAndReturnResponse()
{
    // Generated parameters are added only when there is no bearer token. They must be in the map
    // before the URL and the body are built from it.
    if (m_bearerToken.isEmpty()) {
        const QVariantMap generated = m_server.generatedParameters(m_parameters);
        for (auto it = generated.cbegin(); it != generated.cend(); ++it)
            m_parameters.insert(it.key(), it.value());
    }
    const QUrl url(generateURL(), QUrl::StrictMode);
    const QByteArray method = requestMethod();
    if (!url.isValid() || url.host().isEmpty() || method.isEmpty())
        return nullptr;
    const QByteArray urlText = url.toEncoded();

    // The token goes to the server's own address only, and never with a line break that would
    // end the field early.
    std::optional<HTTPCredential> credential;
    if (!m_bearerToken.isEmpty()) {
        credential = HTTPCredential::bearer(url, m_bearerToken);
        if (!credential->isValid() || !credential->appliesTo(url))
            return nullptr;
    }

    curl_slist *headers = nullptr;
    // The empty field stops libcurl from sending "Expect: 100-continue" and waiting for the
    // server's go-ahead before a larger body. The list is shared by all attempts and is freed
    // after the loop.
    headers = curl_slist_append(headers, "Expect:");
    if (credential)
        headers = curl_slist_append(headers, ("Authorization: " + credential->headerValue()).constData());
    else
        qCDebug(lcRest) << "bearerToken is NIL";
    const std::optional<QRXRESTBody> body = createBody();
    if (body) {
        // The boundary must be the same text that createBody puts between the parts, or the server
        // cannot split the body.
        headers = curl_slist_append(headers, QByteArrayLiteral("Content-Type: multipart/form-data; boundary=")
                                                 .append(QByteArray("QXENTERPRISE_MIME_200612081242"))
                                                 .constData());
    }

    // The values failed and failedTls are settled when the attempts run out; the other four end
    // the loop at once.
    enum class Outcome { replied, tooLarge, failed, failedTls, gone, proxyAuthentication };
    Outcome outcome = Outcome::failed;
    std::optional<QRXRESTErrorSSL> tlsError;
    QByteArray reply;
    std::optional<QRXRESTProxyCredentials> credentials;
    qint32 count = 0;
    for (;;) {
        // Declared before the curl handle and so destroyed after it, because the handle's
        // callbacks point into this object.
        Attempt attempt;
        attempt.call = this;
        attempt.body = body ? &*body : nullptr;
        if (body)
            attempt.reader = std::make_unique<QRXRESTBodyReader>(*body);

        bool failedByTls = false;
        bool retryAtOnce = false;
        HTTPCurlHandle::Options options;
        options.url = url;
        options.urlText = urlText;
        options.protocols = "https";
        options.connectTimeout = std::chrono::seconds(std::max(1, m_timeOut));
        options.idleTimeout = std::chrono::seconds(std::max(1, m_timeOut));
        options.verifyPeer = !m_server.ignoreSSLCertificateErrors();
        const std::unique_ptr<HTTPCurlHandle> handle = HTTPCurlHandle::create(options);
        // Without a handle the pass counts as a failed attempt, but not as a TLS failure.
        if (handle) {
            CURL *easy = handle->get();
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Attempt::write);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Attempt::header);
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
            if (m_observer && body) {
                handle->setProgressHandler([&attempt](qint64 sent, qint64) { return attempt.progress(sent); });
            }
            if (credentials) {
                curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
                const QByteArray user = (credentials->domain.isEmpty() ? credentials->user
                                                                       : credentials->domain + QLatin1Char('\\') + credentials->user)
                                            .toUtf8();
                const QByteArray password = credentials->password.toUtf8();
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData());
            }
            if (body) {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                // Announces the exact length, so the reader has to deliver just as many bytes as
                // size() counted.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Attempt::read);
                curl_easy_setopt(easy, CURLOPT_READDATA, &attempt);
            } else if (method != "GET") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
            }

            // Redirections are answers like any other: none is followed.
            const CURLcode result = CURLcode(handle->perform().code);
            long status = handle->responseCode();
            long connectStatus = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
            const QString proxy = handle->proxy().hostName();
            const QString transportText = handle->failureReason(result);

            // Tested before the transfer result, so a 410 is final even with an empty reply or a
            // broken transfer.
            if (status == 410) {
                outcome = Outcome::gone;
                break;
            }
            // For https through a proxy, the refusal answers the CONNECT request and shows up in
            // the connect code, while the ordinary status comes from the server.
            if (status == 407 || connectStatus == 407) {
                credentials = negotiateWithProxy(proxy, attempt.proxyChallenges, credentials);
                if (!credentials) {
                    outcome = Outcome::proxyAuthentication;
                    break;
                }
                retryAtOnce = true;   // not counted, no pause
            } else if (attempt.replyTooLarge) {
                // Has to be recognised before the general failure branch, which would fetch the
                // same oversized reply again.
                outcome = Outcome::tooLarge;
                break;
            } else if (result == CURLE_OK && !attempt.reply.isEmpty() && !attempt.stoppedByObserver) {
                // The HTTP status is not tested here: an answer of 500 with text in it counts as a
                // reply and is passed on. An empty reply counts as a failed attempt.
                outcome = Outcome::replied;
                reply = attempt.reply;
                break;
            } else {
                tlsError = m_server.ignoreSSLCertificateErrors()
                               ? std::nullopt
                               : QRXRESTErrorSSL::fromTransportFailure(int(result), transportText);
                // Set anew in each pass, so the last attempt decides: a TLS failure followed by a
                // time-out at the limit ends as failed, not failedTls.
                failedByTls = tlsError.has_value();
                qCDebug(lcRest) << "attempt failed:" << transportText;
            }
        }
        if (retryAtOnce)
            continue;
        // With a limit of 3 the thread sleeps 100 ms after the first failure and 200 ms after the
        // second, and the third ends the loop without a pause.
        ++count;
        if (count >= m_maxNumberOfAttempts) {
            outcome = failedByTls ? Outcome::failedTls : Outcome::failed;
            break;
        }
        QThread::msleep(static_cast<unsigned long>(count) * 100);
        // The next counted attempt starts without proxy credentials and obtains them again if the
        // proxy asks.
        credentials.reset();
    }
    curl_slist_free_all(headers);

    // The switch covers every Outcome, so the response is set by the time its error is read below.
    std::shared_ptr<QRXRESTResponse> response;
    switch (outcome) {
    case Outcome::failedTls:
        response = std::make_shared<QRXRESTResponse>(QRXRESTResponse::withErrorMessage(
            QStringLiteral("HTTP Request failed SSL error"), QRXRESTRequestFailedSSL, tlsError));
        break;
    case Outcome::tooLarge:
        response = std::make_shared<QRXRESTResponse>(
            QRXRESTResponse::withErrorMessage(QStringLiteral("REST Server %@ Runtime Error"), QRXRESTServerNotUnderstood));
        break;
    case Outcome::failed:
        response = std::make_shared<QRXRESTResponse>(
            QRXRESTResponse::withErrorMessage(QStringLiteral("HTTP Request failed"), QRXRESTRequestFailed));
        break;
    case Outcome::gone:
        response = std::make_shared<QRXRESTResponse>(
            QRXRESTResponse::withErrorMessage(QStringLiteral("HTTP Endpoint gone"), QRXRESTEndpointGone));
        break;
    case Outcome::proxyAuthentication:
        response = std::make_shared<QRXRESTResponse>(QRXRESTResponse::withErrorMessage(
            QStringLiteral("HTTP Proxy requires authentication"), QRXRESTProxyAuthenticationRequired));
        break;
    case Outcome::replied:
        if (m_responseClass == ResponseClass::stream)
            response = std::make_shared<QRXRESTStreamResponse>(reply);
        else
            response = std::make_shared<QRXRESTResponse>(QRXRESTResponse::withData(reply));
        break;
    }
    // The server object also keeps the error, so it can be read there after the response is gone.
    if (response->error())
        m_server.recordError(response->errorString(), response->errorCode());
    return response;
}

} // namespace qrx
