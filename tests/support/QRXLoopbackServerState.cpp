/*
 * Holds the routes, the fallback and the request record for the test thread and the network
 * thread. Each public method takes the mutex itself, while findHandler() relies on handle()
 * holding it. A request is recorded and its handler chosen under one lock, then the handler runs
 * after the lock is released.
 */
#include "QRXLoopbackServerState.h"

namespace qrx::test {

void QRXLoopbackServerState::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

void QRXLoopbackServerState::removeRoutes()
{
    QMutexLocker locker(&m_mutex);
    m_routes.clear();
}

void QRXLoopbackServerState::setFallback(Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_fallback = std::move(handler);
}

// Call with m_mutex held; it is not recursive, so locking again here would deadlock. An exact
// route beats a wildcard, and the fallback comes last.
QRXLoopbackServerState::Handler QRXLoopbackServerState::findHandler(const QByteArray &method, const QString &path) const
{
    if (auto it = m_routes.find({method, path}); it != m_routes.end())
        return it->second;
    // "/a/*" serves every path below "/a/"; the longest such prefix wins.
    Handler best;
    qsizetype bestLength = -1;
    for (const auto &[key, handler] : m_routes) {
        if (key.first != method || !key.second.endsWith(QLatin1String("/*")))
            continue;
        const QStringView prefix = QStringView(key.second).chopped(1);
        if (path.startsWith(prefix) && prefix.size() > bestLength) {
            best = handler;
            bestLength = prefix.size();
        }
    }
    // With no fallback set this is an empty function, which handle() turns into a 404.
    return best ? best : m_fallback;
}

QRXLoopbackResponse QRXLoopbackServerState::handle(const QRXLoopbackRequest &request)
{
    Handler handler;
    {
        QMutexLocker locker(&m_mutex);
        m_requests.append(request);
        // Taken as a copy, so replacing or removing the route meanwhile does not destroy the
        // running handler.
        handler = findHandler(request.method, request.path);
    }
    // The handler runs without the lock, so it may read the record or add routes.
    if (!handler)
        return QRXLoopbackResponse::withStatus(404, QByteArrayLiteral("Not Found"));
    return handler(request);
}

QList<QRXLoopbackRequest> QRXLoopbackServerState::requests() const
{
    QMutexLocker locker(&m_mutex);
    // The caller gets a snapshot; requests that arrive later do not appear in it.
    return m_requests;
}

qsizetype QRXLoopbackServerState::requestCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests.size();
}

void QRXLoopbackServerState::clearRequests()
{
    QMutexLocker locker(&m_mutex);
    m_requests.clear();
    m_connections = 0;
}

void QRXLoopbackServerState::noteConnection()
{
    QMutexLocker locker(&m_mutex);
    ++m_connections;
}

qsizetype QRXLoopbackServerState::connectionCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_connections;
}

qint64 QRXLoopbackServerState::bodyRecordLimit() const
{
    QMutexLocker locker(&m_mutex);
    return m_bodyRecordLimit;
}

void QRXLoopbackServerState::setBodyRecordLimit(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_bodyRecordLimit = bytes;
}

} // namespace qrx::test
