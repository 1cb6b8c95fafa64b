#pragma once

#include "QRXLoopbackRequest.h"
#include "QRXLoopbackResponse.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace qrx::test {

class QRXLoopbackServerState;

// One client connection of the loopback server, on the server's thread: reads HTTP/1.1 requests
// (Content-Length or chunked bodies, "Expect: 100-continue", keep-alive), records each one and
// carries out its answer. Body bytes beyond the record limit are counted and dropped, so a large
// upload costs no memory.
class QRXLoopbackConnection : public QObject
{
    Q_OBJECT

public:
    QRXLoopbackConnection(QTcpSocket *socket, bool secure, std::shared_ptr<QRXLoopbackServerState> state,
                          QObject *parent = nullptr);

    bool isStalled() const { return m_phase == Phase::stalled; }
    // Closes the connection at once, without an answer.
    void drop();

private:
    enum class Phase { head, body, chunked, answering, stalled, closed };

    void readIncoming();
    bool readHead();
    void readBody();
    void readChunked();
    bool parseHead(const QByteArray &head);
    void take(const char *data, qint64 size);
    void finishRequest();
    void carryOut(const QRXLoopbackResponse &response);
    void writeAnswer(const QRXLoopbackResponse &response);
    void fail(int status);

    QTcpSocket *m_socket;
    bool m_secure;
    std::shared_ptr<QRXLoopbackServerState> m_state;
    Phase m_phase = Phase::head;
    QByteArray m_buffer;
    QRXLoopbackRequest m_request;
    qint64 m_remaining = 0;
    qint64 m_recordLimit = 0;
    bool m_keepAlive = true;
};

} // namespace qrx::test
