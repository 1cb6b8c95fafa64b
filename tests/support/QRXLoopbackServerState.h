#pragma once

#include "QRXLoopbackRequest.h"
#include "QRXLoopbackResponse.h"

#include <QMutex>

#include <functional>
#include <map>

namespace qrx::test {

// What the loopback server's test thread and its network thread share: the routes and the record
// of requests, under one lock.
class QRXLoopbackServerState
{
public:
    using Handler = std::function<QRXLoopbackResponse(const QRXLoopbackRequest &)>;

    void setRoute(const QByteArray &method, const QString &path, Handler handler);
    void removeRoutes();
    void setFallback(Handler handler);

    // Records the request, then finds its answer (on the network thread).
    QRXLoopbackResponse handle(const QRXLoopbackRequest &request);

    QList<QRXLoopbackRequest> requests() const;
    qsizetype requestCount() const;
    void clearRequests();   // and the connection count

    // Connections accepted, whether or not a request came on them.
    void noteConnection();
    qsizetype connectionCount() const;

    qint64 bodyRecordLimit() const;
    void setBodyRecordLimit(qint64 bytes);

private:
    Handler findHandler(const QByteArray &method, const QString &path) const;

    mutable QMutex m_mutex;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    Handler m_fallback;
    QList<QRXLoopbackRequest> m_requests;
    qsizetype m_connections = 0;
    qint64 m_bodyRecordLimit = 16 * 1024 * 1024;
};

} // namespace qrx::test
