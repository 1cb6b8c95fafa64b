/*
 * Runs a listener on its own thread and gives tests a plain blocking interface to it. Routes,
 * limits and the record go straight to the shared state, which does its own locking. Whatever
 * touches the listener is run on its thread by a blocking call, so the constructor returns with
 * the port known and the destructor with the thread ended.
 */
#include "QRXLoopbackServer.h"

#include "QRXLoopbackListener.h"
#include "QRXLoopbackServerState.h"
#include "QRXTestCertificates.h"

namespace qrx::test {

QRXLoopbackServer::QRXLoopbackServer(Scheme scheme, Certificate certificate)
    : m_state(std::make_shared<QRXLoopbackServerState>())
    , m_scheme(scheme)
{
    QSslCertificate localCertificate;
    QSslKey key;
    if (scheme == Scheme::https) {
        const QRXTestCertificates &material = QRXTestCertificates::instance();
        // Returning here leaves the listener null, the port 0 and the thread unstarted, which the
        // destructor and dropStalled() check for.
        if (!material.isValid())
            return;
        QRXTestCertificates::trustTestAuthority();
        const bool trusted = certificate == Certificate::trusted;
        localCertificate = trusted ? material.serverCertificate : material.untrustedCertificate;
        key = trusted ? material.serverKey : material.untrustedKey;
    }

    m_thread.setObjectName(QStringLiteral("QRXLoopbackServer"));
    m_listener = new QRXLoopbackListener(m_state, scheme == Scheme::https, localCertificate, key);
    // The listener has no parent because moveToThread() refuses an object that has one.
    m_listener->moveToThread(&m_thread);
    m_thread.start();
    // Needs the started thread's event loop. Port 0 lets the system pick a free port, and since
    // the call blocks, m_port is settled before the constructor returns. If listening fails it
    // stays 0.
    QMetaObject::invokeMethod(m_listener, [this] {
        if (m_listener->listen(QHostAddress::LocalHost, 0))
            m_port = m_listener->serverPort();
    }, Qt::BlockingQueuedConnection);
}

QRXLoopbackServer::~QRXLoopbackServer()
{
    if (!m_listener)
        return;
    // The listener and its connections are deleted on their own thread while its event loop still
    // runs; after quit() this call would wait forever.
    QMetaObject::invokeMethod(m_listener, [this] {
        m_listener->shutDown();
        delete m_listener;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must have finished before it is destroyed.
    m_thread.wait();
}

QUrl QRXLoopbackServer::baseURL() const
{
    QUrl url;
    url.setScheme(m_scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QUrl QRXLoopbackServer::url(const QString &pathAndQuery) const
{
    return baseURL().resolved(QUrl(pathAndQuery));
}

void QRXLoopbackServer::route(const QByteArray &method, const QString &path, QRXLoopbackResponse response)
{
    // The response is captured by value, so each request gets its own copy.
    m_state->setRoute(method, path, [response](const QRXLoopbackRequest &) { return response; });
}

void QRXLoopbackServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_state->setRoute(method, path, std::move(handler));
}

void QRXLoopbackServer::setFallback(Handler handler)
{
    m_state->setFallback(std::move(handler));
}

void QRXLoopbackServer::removeRoutes()
{
    m_state->removeRoutes();
}

void QRXLoopbackServer::setBodyRecordLimit(qint64 bytes)
{
    m_state->setBodyRecordLimit(bytes);
}

QList<QRXLoopbackRequest> QRXLoopbackServer::requests() const
{
    return m_state->requests();
}

qsizetype QRXLoopbackServer::requestCount() const
{
    return m_state->requestCount();
}

qsizetype QRXLoopbackServer::connectionCount() const
{
    return m_state->connectionCount();
}

void QRXLoopbackServer::clearRequests()
{
    m_state->clearRequests();
}

// Not for use inside a handler: a blocking call from the server's thread to itself would deadlock.
void QRXLoopbackServer::dropStalled()
{
    if (m_listener)
        QMetaObject::invokeMethod(m_listener, [this] { m_listener->dropStalled(); }, Qt::BlockingQueuedConnection);
}

} // namespace qrx::test
