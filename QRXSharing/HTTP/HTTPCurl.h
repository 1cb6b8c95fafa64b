#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

typedef void CURL;
typedef void CURLM;

namespace qrx {

// What every libcurl transfer of the framework shares: every handle is made here, so the rules of
// the Qt Network path hold on this path too.
//
// - No handle follows a redirect by itself; a transfer that follows redirects reads the target
//   (redirectURL()) and decides, for instance with HTTPCredential::isSameOrigin().
// - Proxies: what Qt chooses for the URL (proxyFor()), the same choice the network manager makes:
//   the application's proxy or proxy factory, by default the system's settings (the environment's
//   http_proxy, https_proxy, ftp_proxy and no_proxy, or the desktop's), and never a proxy for a
//   loopback host. libcurl's own reading of the environment never applies.
// - Trusted authorities: the system's, and those the process adds to Qt's default TLS
//   configuration (or the ones the transfer was given), the set the network manager trusts.
// - Signals are never used (NOSIGNAL); the handle is used on one thread at a time.
class HTTPCurlHandle
{
public:
    struct Options
    {
        QUrl url;
        QByteArray urlText;                            // handed to libcurl; empty: url.toEncoded()
        const char *protocols = "https";               // libcurl's list ("http,https", "ftp")
        std::chrono::milliseconds connectTimeout{0};   // 0: libcurl's own
        // The longest time without a byte moving before perform() ends with CURLE_OPERATION_TIMEDOUT;
        // 0: none.
        std::chrono::milliseconds idleTimeout{0};
        // The proxy, chosen beforehand with proxyFor() (a network manager's choice, on its thread);
        // none: the application's choice for the URL.
        std::optional<QNetworkProxy> proxy;
        // The authorities trusted beside the system's; none: Qt's default configuration's.
        std::optional<QList<QSslCertificate>> authorities;
        bool verifyPeer = true;                        // false: no certificate or host name check
    };

    // Bytes sent so far and in all; false stops the transfer (CURLE_ABORTED_BY_CALLBACK).
    using ProgressHandler = std::function<bool(qint64 sent, qint64 total)>;

    // Why create() made no handle.
    enum class Failure {
        unprepared,        // libcurl is missing or refused an option
        noSuitableProxy,   // only proxies libcurl cannot use fit the URL
    };
    // The words for it: "The request could not be prepared." or "No suitable proxy found".
    static QString reasonOf(Failure failure);

    // A handle with the options set, or none; then `failure` says why.
    static std::unique_ptr<HTTPCurlHandle> create(const Options &options, Failure *failure = nullptr);

    ~HTTPCurlHandle();
    HTTPCurlHandle(const HTTPCurlHandle &) = delete;
    HTTPCurlHandle &operator=(const HTTPCurlHandle &) = delete;

    CURL *get() const { return m_easy; }
    // The proxy the transfer goes through (NoProxy for none).
    const QNetworkProxy &proxy() const { return m_proxy; }

    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
    // For the transfer's own callbacks: data moved (header lines, say), which the idle time-out
    // does not see otherwise.
    void noteActivity() { m_lastActivity = std::chrono::steady_clock::now(); }

    struct Outcome
    {
        int code = 0;           // libcurl's result (CURLcode)
        bool stopped = false;   // stop() ended it before it came to its own end
        bool timedOut = false;  // the idle time-out ended it
    };
    // Runs the transfer on the calling thread until it ends, stop() is called or the idle time-out
    // passes.
    Outcome perform();
    // From any thread: ends perform() soon (its wait is woken). Stays set.
    void stop();

    long responseCode() const;
    // Where the answer's Location points (resolved by libcurl), or none.
    std::optional<QUrl> redirectURL() const;
    // libcurl's message for a failure of this handle: its error buffer, else the code's text.
    QString failureReason(int code) const;

    // The proxy Qt chooses for the URL, as the session (or, without one, the application) would:
    // NoProxy when none applies; none when only proxies libcurl cannot use fit.
    static std::optional<QNetworkProxy> proxyFor(const QNetworkAccessManager *session, const QUrl &url);

private:
    HTTPCurlHandle() = default;
    bool configure(const Options &options, Failure *failure);
    // libcurl's progress report: false stops the transfer.
    bool progressed(qint64 received, qint64 sendTotal, qint64 sent);
    friend struct HTTPCurlCallbacks;

    CURL *m_easy = nullptr;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    std::chrono::milliseconds m_idleTimeout{0};
    ProgressHandler m_progress;
    std::chrono::steady_clock::time_point m_lastActivity;
    qint64 m_lastSent = -1;
    qint64 m_lastReceived = -1;
    std::atomic<bool> m_stopped{false};
    std::mutex m_multiMutex;
    CURLM *m_multi = nullptr;
    char m_errorText[256] = {};   // CURL_ERROR_SIZE
};

// The stop switch of an operation that runs one transfer after another (a request and its
// redirections, say): stop() ends the transfer running under it, from any thread, and a stop that
// comes before a transfer starts stops that one as it starts.
class HTTPCurlStopSwitch
{
public:
    // Runs the handle's transfer (HTTPCurlHandle::perform) under the switch.
    HTTPCurlHandle::Outcome perform(HTTPCurlHandle &handle);
    void stop();
    bool isStopped() const { return m_stopped; }

private:
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    HTTPCurlHandle *m_running = nullptr;   // under m_mutex
};

// Whether a libcurl result code is a failure of the TLS layer (handshake, certificate, cipher).
bool isCurlTLSFailure(int code);

} // namespace qrx
