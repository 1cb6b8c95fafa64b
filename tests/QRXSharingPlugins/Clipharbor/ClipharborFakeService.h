#pragma once

#include <tests/support/QRXLoopbackServer.h>

#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>

namespace qrx::test {

// The hosting service's REST endpoint on 127.0.0.1 over HTTPS: answers each call by its "method"
// parameter (from the query of a GET or the multipart body of a POST) with a scripted reply, and
// records every call with its parameters.
class ClipharborFakeService
{
public:
    struct Call
    {
        QByteArray httpMethod;
        QString method;
        QMap<QString, QByteArray> parameters;   // text and data parts alike
        QByteArray authorization;
    };
    using Reply = std::function<QRXLoopbackResponse(const Call &)>;

    ClipharborFakeService();

    // "127.0.0.1:<port>/v2/rest.ashx"
    QString endpoint() const;
    QRXLoopbackServer &server() { return m_server; }

    // An "rsp" document with these child elements (raw XML) and stat="ok".
    static QRXLoopbackResponse ok(const QByteArray &children);
    static QRXLoopbackResponse fail(int code, const QByteArray &message = "failed");

    void on(const QString &method, QRXLoopbackResponse response);
    void on(const QString &method, Reply reply);

    QList<Call> calls() const;
    QList<Call> calls(const QString &method) const;
    QStringList methods() const;

private:
    QRXLoopbackResponse answer(const QRXLoopbackRequest &request);

    QRXLoopbackServer m_server;
    mutable QMutex m_mutex;
    QMap<QString, Reply> m_replies;
    QList<Call> m_calls;
};

} // namespace qrx::test
