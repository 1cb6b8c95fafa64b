#pragma once

#include "QRXLoopbackRequest.h"
#include "QRXLoopbackResponse.h"

#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

namespace qrx::test {

class QRXLoopbackListener;
class QRXLoopbackServerState;

// A scriptable HTTP/1.1 server on 127.0.0.1, the base of every web-service fake in the tests.
//
// It runs on a thread of its own, so clients that block the test's thread are served too. Routes
// are keyed by method and path (without the query): a route answers with a canned response or
// with one computed from the request. A route path ending in "/*" serves every path below it;
// requests without a route get 404. Responses can be delayed, can stall (never answered; the
// connection stays open until the client gives up or the server goes) or drop the connection.
// Every request is recorded (method, path, query, header fields, body) before it is answered.
//
// Handlers run on the server's thread: whatever they touch must be safe to use from there.
//
//     QRXLoopbackServer server;
//     server.route("GET", "/2.0/users/me", QRXLoopbackResponse::json(200, R"({"id":"1"})"));
//     server.route("PUT", "/upload", [](const QRXLoopbackRequest &r) {
//         return QRXLoopbackResponse::withStatus(201).header("ETag", r.body.left(4).toHex());
//     });
//     ... client.get(server.url("/2.0/users/me?fields=id")) ...
//     server.requests().last().header("Authorization")
class QRXLoopbackServer
{
public:
    enum class Scheme { http, https };
    // For HTTPS: the certificate for 127.0.0.1 signed by the test authority, which the server
    // makes the process trust, or a self-signed one that clients must refuse.
    enum class Certificate { trusted, untrusted };

    using Handler = std::function<QRXLoopbackResponse(const QRXLoopbackRequest &)>;

    explicit QRXLoopbackServer(Scheme scheme = Scheme::http, Certificate certificate = Certificate::trusted);
    ~QRXLoopbackServer();

    QRXLoopbackServer(const QRXLoopbackServer &) = delete;
    QRXLoopbackServer &operator=(const QRXLoopbackServer &) = delete;

    // False when the port could not be opened or the TLS material could not be made.
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QUrl baseURL() const;
    // The base URL joined with a path and an optional query: url("/a/b?x=1").
    QUrl url(const QString &pathAndQuery) const;

    // A later route for the same method and path replaces the earlier one.
    void route(const QByteArray &method, const QString &path, QRXLoopbackResponse response);
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Answers every request that no route serves (instead of 404).
    void setFallback(Handler handler);
    void removeRoutes();

    // Body bytes kept per recorded request (16 MiB by default); the rest is only counted.
    void setBodyRecordLimit(qint64 bytes);

    // The record, in the order the requests were completely received.
    QList<QRXLoopbackRequest> requests() const;
    qsizetype requestCount() const;
    // Connections accepted so far, a request on them or not ("nothing reached the server").
    qsizetype connectionCount() const;
    void clearRequests();   // and the connection count

    // Closes every stalled connection.
    void dropStalled();

private:
    std::shared_ptr<QRXLoopbackServerState> m_state;
    Scheme m_scheme;
    QThread m_thread;
    QRXLoopbackListener *m_listener = nullptr;
    quint16 m_port = 0;
};

} // namespace qrx::test
