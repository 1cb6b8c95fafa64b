/*
 * Wraps one libcurl transfer from setup to result. The easy handle is configured first with its
 * URL, proxy and TLS authorities, then driven through a temporary multi handle, so that each wait
 * can be bounded and woken. Progress reports return through a static callback and feed the idle
 * clock that the transfer loop reads. The multi pointer is shared with stop() on other threads and
 * guarded by a mutex; the stop switch adds a second lock that spans successive handles.
 */
#include "HTTPCurl.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>

#include <curl/curl.h>

#include <algorithm>

namespace qrx {

// libcurl may write up to CURL_ERROR_SIZE bytes into m_errorText, whose length is a plain number
// in the header because the header does not include curl.h.
static_assert(CURL_ERROR_SIZE <= 256, "the handle's error buffer is too small");

struct HTTPCurlCallbacks
{
    static int progress(void *context, curl_off_t, curl_off_t received, curl_off_t sendTotal, curl_off_t sent)
    {
        // libcurl reads any ordinary non-zero return as an order to abort, so the handle's true
        // (go on) becomes 0 and its false becomes 1.
        return static_cast<HTTPCurlHandle *>(context)->progressed(qint64(received), qint64(sendTotal), qint64(sent)) ? 0 : 1;
    }
};

namespace {

// The longest single wait of perform(), so that the idle time-out is checked on a silent
// connection too.
constexpr std::chrono::milliseconds kLongestWait{250};

// The proxy as libcurl names it; empty for none.
QByteArray proxyURL(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = "http";
        break;
    case QNetworkProxy::Socks5Proxy:
        // With socks5h the proxy resolves the target's host name; plain socks5 would look it up on
        // this machine.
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

QByteArray pemOf(const QList<QSslCertificate> &certificates)
{
    QByteArray pem;
    for (const QSslCertificate &certificate : certificates)
        pem += certificate.toPem();
    return pem;
}

// Initialises libcurl once for the process, before its first handle.
void ensureCurlInitialised()
{
    // Threads that make their first handles at the same moment wait here until the one
    // initialisation is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

bool isCurlTLSFailure(int code)
{
    switch (CURLcode(code)) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return true;
    default:
        return false;
    }
}

std::optional<QNetworkProxy> HTTPCurlHandle::proxyFor(const QNetworkAccessManager *session, const QUrl &url)
{
    // The session's factory comes first, then a proxy set on the session itself, then the
    // application's choice. A session whose proxy is DefaultProxy counts as having none of its
    // own.
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory *factory = session ? session->proxyFactory() : nullptr)
        proxies = factory->queryProxy(query);
    else if (session && session->proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {session->proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);   // never proxies loopback hosts
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    for (const QNetworkProxy &proxy : std::as_const(proxies)) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy:
            // A caching proxy serves plain requests only, as https needs a tunnel. From the list
            // caching, SOCKS5 an http URL takes the first entry and an https URL the second.
            if (!secure)
                return proxy;
            break;
        default:
            break;
        }
    }
    // No value is not the same as NoProxy: the caller must fail here, since connecting directly
    // would bypass the proxies that were configured.
    return std::nullopt;
}

QString HTTPCurlHandle::reasonOf(Failure failure)
{
    return failure == Failure::noSuitableProxy ? QStringLiteral("No suitable proxy found")
                                               : QStringLiteral("The request could not be prepared.");
}

std::unique_ptr<HTTPCurlHandle> HTTPCurlHandle::create(const Options &options, Failure *failure)
{
    ensureCurlInitialised();
    // Owned from the start, so the destructor frees the easy handle on the failure path as well.
    std::unique_ptr<HTTPCurlHandle> handle(new HTTPCurlHandle);
    Failure why = Failure::unprepared;
    handle->m_easy = curl_easy_init();
    if (!handle->m_easy || !handle->configure(options, &why)) {
        if (failure)
            *failure = why;
        return nullptr;
    }
    return handle;
}

HTTPCurlHandle::~HTTPCurlHandle()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

bool HTTPCurlHandle::configure(const Options &options, Failure *failure)
{
    CURL *easy = m_easy;
    // This text and the other strings set below are locals; libcurl copies string options, so they
    // need not outlive this call.
    const QByteArray urlText = options.urlText.isEmpty() ? options.url.toEncoded() : options.urlText;
    m_idleTimeout = options.idleTimeout;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, urlText.constData()) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.protocols) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HTTPCurlCallbacks::progress) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
           // A passive-mode reply names the address of the data connection: only the control
           // connection's own address is used, whatever the server names.
           && curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L) == CURLE_OK;
    if (ok && options.connectTimeout.count() > 0)
        ok = curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count())) == CURLE_OK;
    if (!ok)
        return false;

    // The proxy Qt chooses is final: libcurl's reading of the environment must not differ.
    const std::optional<QNetworkProxy> proxy = options.proxy ? options.proxy : proxyFor(nullptr, options.url);
    // This is the one failure that changes the reason; the other returns leave the caller's
    // initial value, unprepared.
    if (!proxy) {
        *failure = Failure::noSuitableProxy;
        return false;
    }
    m_proxy = *proxy;
    // For NoProxy the text is empty, yet constData() is still not null. libcurl takes an empty
    // proxy string as an order to connect directly, while null would send it back to the
    // environment.
    const QByteArray proxyText = proxyURL(m_proxy);
    if (curl_easy_setopt(easy, CURLOPT_PROXY, proxyText.constData()) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_NOPROXY, "") != CURLE_OK)
        return false;
    // User and password go in as separate options rather than inside the proxy URL, so characters
    // such as @ or : in them need no escaping.
    if (!proxyText.isEmpty() && !m_proxy.user().isEmpty()) {
        const QByteArray user = m_proxy.user().toUtf8();
        const QByteArray password = m_proxy.password().toUtf8();
        if (curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData()) != CURLE_OK
            || curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData()) != CURLE_OK)
            return false;
    }

    // Both checks are switched together, and the early return means options.authorities is not
    // used in this mode.
    if (!options.verifyPeer) {
        return curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK;
    }
    // Only TLS transfers read the authorities; a plain one is spared the conversion.
    if (options.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QByteArray pem = pemOf(options.authorities ? *options.authorities
                                                   : QSslConfiguration::defaultConfiguration().caCertificates());
        if (!pem.isEmpty()) {
            // Loaded beside the system's bundle, which stays in force.
            curl_blob blob{pem.data(), size_t(pem.size()), CURL_BLOB_COPY};
            if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK)
                return false;
        }
    }
    return true;
}

bool HTTPCurlHandle::progressed(qint64 received, qint64 sendTotal, qint64 sent)
{
    // libcurl also reports while nothing moves, so only a changed count restarts the idle clock.
    // The counts start at -1, which makes the first report, even 0 and 0, a change.
    if (sent != m_lastSent || received != m_lastReceived)
        noteActivity();
    // Taken before m_lastSent is overwritten. Reports of 0, 0 and 4096 bytes sent call the handler
    // twice, for the first 0 and for 4096.
    const bool sentMore = sent != m_lastSent;
    m_lastSent = sent;
    m_lastReceived = received;
    // A stop is tested before the handler runs, so no progress is passed on once the flag has been
    // seen.
    if (m_stopped)
        return false;
    return !(sentMore && m_progress && !m_progress(sent, sendTotal));
}

HTTPCurlHandle::Outcome HTTPCurlHandle::perform()
{
    Outcome outcome;
    CURLM *multi = curl_multi_init();
    if (!multi || curl_multi_add_handle(multi, m_easy) != CURLM_OK) {
        if (multi)
            curl_multi_cleanup(multi);
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    {
        // From here stop() can wake the wait. A stop that came earlier found no multi handle, but
        // its flag keeps the loop below from starting.
        std::lock_guard locker(m_multiMutex);
        m_multi = multi;
    }
    // Resets what an earlier run left behind; without a fresh activity time the idle time-out
    // could fire on the first pass.
    m_lastSent = m_lastReceived = -1;
    noteActivity();
    bool finished = false;
    while (!m_stopped) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            finished = true;
            outcome.code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // The result arrives as a message, not as the return value of curl_multi_perform(), which
        // reports only trouble with the multi handle itself.
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                outcome.code = message->data.result;
            }
        }
        if (finished || running == 0)
            break;
        std::chrono::milliseconds wait = kLongestWait;
        if (m_idleTimeout.count() > 0) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                    - m_lastActivity);
            if (idle >= m_idleTimeout) {
                outcome.timedOut = true;
                outcome.code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // The wait never runs past the idle limit: with a limit of 1000 ms and 900 ms idle it
            // is 100 ms, while 200 ms idle leaves it at 250 ms. The poll below rounds it up to at
            // least 1 ms, so the loop does not spin.
            wait = std::min(wait, m_idleTimeout - idle);
        }
        // stop() wakes the wait early.
        curl_multi_poll(multi, nullptr, 0, int(std::max<qint64>(wait.count(), 1)), nullptr);
    }
    {
        // The pointer is withdrawn before the multi handle is freed. As stop() wakes it under the
        // same mutex, it cannot reach a freed one.
        std::lock_guard locker(m_multiMutex);
        m_multi = nullptr;
    }
    // The easy handle is detached first and stays alive, so the response code, redirect target and
    // error text can still be read afterwards.
    curl_multi_remove_handle(multi, m_easy);
    curl_multi_cleanup(multi);
    // A stop that came as the transfer finished does not undo its result.
    if (m_stopped && !(finished && outcome.code == CURLE_OK)) {
        outcome.stopped = true;
        if (!finished)
            outcome.code = CURLE_ABORTED_BY_CALLBACK;
    }
    return outcome;
}

void HTTPCurlHandle::stop()
{
    std::lock_guard locker(m_multiMutex);
    // The flag is set even when nothing runs and is not cleared again, so a stopped handle cannot
    // be used for another transfer.
    m_stopped = true;
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

long HTTPCurlHandle::responseCode() const
{
    // Stays 0 when no answer has arrived, which callers can tell from any real status.
    long code = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::optional<QUrl> HTTPCurlHandle::redirectURL() const
{
    char *target = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target || !*target)
        return std::nullopt;
    // The string belongs to the easy handle, so it is copied before the handle can be freed or
    // reused.
    return QUrl::fromEncoded(QByteArray(target));
}

QString HTTPCurlHandle::failureReason(int code) const
{
    // The buffer holds details such as the host name but may be empty, in which case the general
    // text for the code stands in.
    const QString text = QString::fromUtf8(m_errorText).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(code))) : text;
}

HTTPCurlHandle::Outcome HTTPCurlStopSwitch::perform(HTTPCurlHandle &handle)
{
    {
        // Registering the handle and reading the flag under one lock leaves no gap: a concurrent
        // stop() either finds m_running or has its flag seen here.
        std::lock_guard locker(m_mutex);
        m_running = &handle;
        if (m_stopped)
            handle.stop();
    }
    // Runs without the lock; holding it would make stop() wait for the very transfer it is meant
    // to end.
    const HTTPCurlHandle::Outcome outcome = handle.perform();
    std::lock_guard locker(m_mutex);
    // Cleared before returning, since the caller may destroy the handle next and stop() must not
    // reach it then.
    m_running = nullptr;
    return outcome;
}

void HTTPCurlStopSwitch::stop()
{
    // Locks are taken in one order, the switch's and then the handle's. Holding the first during
    // the call keeps perform() from returning, and so the handle from going away.
    std::lock_guard locker(m_mutex);
    m_stopped = true;
    if (m_running)
        m_running->stop();
}

} // namespace qrx
