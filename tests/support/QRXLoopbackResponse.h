#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>

#include <chrono>
#include <utility>

namespace qrx::test {

// What the loopback server does with a request: answer it (status, header fields, body), possibly
// after a delay; stall (read the request, never answer, keep the connection open); or drop the
// connection without a word.
struct QRXLoopbackResponse
{
    enum class Action { answer, stall, drop };

    Action action = Action::answer;
    int status = 200;
    // Sent as given, in this order; repeated names are sent repeatedly. "Content-Length" is added
    // unless present.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;                     // not sent for HEAD requests
    std::chrono::milliseconds delay{0};  // before answering or dropping
    // Sent in place of the status line made from `status` (without its line end): for answers a
    // client must not take, such as "HTTP/1.1 307x Moved".
    QByteArray statusLine;

    static QRXLoopbackResponse withStatus(int status, QByteArray body = {},
                                          QByteArray contentType = "text/plain; charset=utf-8");
    static QRXLoopbackResponse json(int status, const QJsonDocument &document);
    static QRXLoopbackResponse json(int status, QByteArray json);
    static QRXLoopbackResponse stall();
    static QRXLoopbackResponse drop();

    // Chainable additions: QRXLoopbackResponse::json(200, doc).header("ETag", "\"1\"").after(50ms).
    QRXLoopbackResponse &header(QByteArray name, QByteArray value);
    QRXLoopbackResponse &after(std::chrono::milliseconds wait);
    QRXLoopbackResponse &withStatusLine(QByteArray line);
};

} // namespace qrx::test
