/*
 * Serves HTTP/1.x on one socket as a state machine driven by incoming data. readIncoming() moves
 * from the head to a sized or chunked body. finishRequest() then passes the request to the shared
 * server state, and the response it gets back is written, delayed, dropped or left stalled.
 * m_buffer carries unread bytes from one phase to the next, including the start of a following
 * request. After a kept-alive answer the phase returns to head; otherwise the connection closes
 * and deletes itself.
 */
#include "QRXLoopbackConnection.h"

#include "QRXLoopbackServerState.h"

#include <QTimer>
#include <QUrl>

namespace qrx::test {

namespace {

// Applies while the empty line that ends the head has not been found; a longer unfinished head is
// answered with 431.
constexpr qsizetype kMaxHeadSize = 1024 * 1024;
constexpr qint64 kReadBufferSize = 1024 * 1024;
constexpr qint64 kScratchSize = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QRXLoopbackConnection::QRXLoopbackConnection(QTcpSocket *socket, bool secure,
                                             std::shared_ptr<QRXLoopbackServerState> state, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_secure(secure)
    , m_state(std::move(state))
{
    m_socket->setParent(this);
    // Bounded, so that a fast upload waits in the kernel instead of in memory.
    m_socket->setReadBufferSize(kReadBufferSize);
    connect(m_socket, &QTcpSocket::readyRead, this, &QRXLoopbackConnection::readIncoming);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_phase = Phase::closed;
        deleteLater();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the peer is left to the disconnected handler above; other errors abort the
        // connection.
        if (error != QAbstractSocket::RemoteHostClosedError)
            drop();
    });
}

void QRXLoopbackConnection::drop()
{
    if (m_phase == Phase::closed)
        return;
    // Set before abort(), which can emit disconnected at once, so that a repeated drop() or a late
    // readIncoming() does nothing. The second deleteLater() from that handler is harmless.
    m_phase = Phase::closed;
    m_socket->abort();
    deleteLater();
}

// Loops because one read can hold several phases, such as a head, its body and the next head. It
// returns when the current phase needs more bytes or when no reading is due. While an answer is
// pending, new data stays in the socket.
void QRXLoopbackConnection::readIncoming()
{
    for (;;) {
        switch (m_phase) {
        case Phase::head:
            if (!readHead())
                return;
            break;
        case Phase::body:
            readBody();
            if (m_phase == Phase::body)
                return;
            break;
        case Phase::chunked:
            readChunked();
            if (m_phase == Phase::chunked)
                return;
            break;
        case Phase::answering:
        case Phase::stalled:
        case Phase::closed:
            return;
        }
    }
}

// Returns false when the head is incomplete or was refused, which stops the loop in
// readIncoming().
bool QRXLoopbackConnection::readHead()
{
    m_buffer += m_socket->readAll();
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHeadSize)
            fail(431);
        return false;
    }
    const QByteArray head = m_buffer.left(end);
    // Removes the head and its four ending bytes; what is left already belongs to the body or to
    // the next request.
    m_buffer.remove(0, end + 4);
    // The connection is reused between requests, and parseHead() and take() append, so old headers
    // and body bytes must be cleared here.
    m_request = {};
    m_request.secure = m_secure;
    m_recordLimit = m_state->bodyRecordLimit();
    if (!parseHead(head)) {
        fail(400);
        return false;
    }
    // A chunked body has no known length yet, so the phase has to tell that one follows.
    const bool hasBody = m_phase == Phase::chunked || m_remaining > 0;
    // Such a client holds its body back until it sees this interim answer, so it must go out
    // before the body is read.
    if (hasBody && equalsIgnoringCase(m_request.header("Expect"), "100-continue"))
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (m_phase == Phase::body && m_remaining == 0)
        finishRequest();
    return true;
}

// Fills m_request and chooses the body phase; false makes the caller answer 400. For "GET /a?x=1
// HTTP/1.1" the path is "/a" and the query "x=1".
bool QRXLoopbackConnection::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return false;
    m_request.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const qsizetype queryStart = target.indexOf('?');
    m_request.path = QUrl::fromPercentEncoding(target.left(queryStart < 0 ? target.size() : queryStart));
    if (queryStart >= 0)
        m_request.query.setQuery(QString::fromLatin1(target.mid(queryStart + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // Splits at the first colon only, so "Host: a:80" keeps the value "a:80". A missing colon
        // gives -1 and an empty name gives 0; both are refused.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connection = m_request.header("Connection");
    // HTTP/1.0 closes unless asked to stay open, while later versions stay open unless asked to
    // close.
    if (requestLine[2] == "HTTP/1.0")
        m_keepAlive = equalsIgnoringCase(connection, "keep-alive");
    else
        m_keepAlive = !equalsIgnoringCase(connection, "close");

    m_remaining = 0;
    // Checked before Content-Length, so chunked framing wins when a request has both.
    if (m_request.header("Transfer-Encoding").toLower().contains("chunked")) {
        m_phase = Phase::chunked;
        return true;
    }
    m_phase = Phase::body;
    if (m_request.hasHeader("Content-Length")) {
        bool ok = false;
        m_remaining = m_request.header("Content-Length").toLongLong(&ok);
        if (!ok || m_remaining < 0)
            return false;
    }
    return true;
}

// Counts every byte but stores only up to the limit. With a limit of 10 and 8 bytes stored, a
// piece of 5 adds 2 to the body and 5 to bodySize.
void QRXLoopbackConnection::take(const char *data, qint64 size)
{
    m_request.bodySize += size;
    const qint64 room = m_recordLimit - m_request.body.size();
    if (room > 0)
        m_request.body.append(data, qMin(room, size));
}

void QRXLoopbackConnection::readBody()
{
    // Bytes that arrived together with the head come first; reading the socket before them would
    // put the body out of order.
    if (!m_buffer.isEmpty()) {
        const qint64 n = qMin<qint64>(m_remaining, m_buffer.size());
        take(m_buffer.constData(), n);
        m_buffer.remove(0, n);
        m_remaining -= n;
    }
    QByteArray scratch(kScratchSize, Qt::Uninitialized);
    while (m_remaining > 0 && m_socket->bytesAvailable() > 0) {
        // Never asks for more than the body still needs, so the bytes of a following request stay
        // in the socket.
        const qint64 n = m_socket->read(scratch.data(), qMin(m_remaining, kScratchSize));
        if (n <= 0)
            break;
        take(scratch.constData(), n);
        m_remaining -= n;
    }
    if (m_remaining == 0)
        finishRequest();
}

// Consumes only complete pieces, so it can return at any point and start again from m_buffer when
// more data arrives.
void QRXLoopbackConnection::readChunked()
{
    m_buffer += m_socket->readAll();
    for (;;) {
        if (m_remaining > 0) {   // inside a chunk's data, then its CRLF
            // A chunk is taken whole with its CRLF: for "5\r\nhello\r\n", once the size line is
            // removed, it waits for 7 bytes.
            if (m_buffer.size() < m_remaining + 2)
                return;
            take(m_buffer.constData(), m_remaining);
            m_buffer.remove(0, m_remaining + 2);
            m_remaining = 0;
            continue;
        }
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return;
        // Drops any extension after ';' and reads the size as hexadecimal, so "1a;x=1" means 26
        // bytes.
        const QByteArray sizeLine = m_buffer.left(lineEnd).split(';').value(0).trimmed();
        bool ok = false;
        const qint64 size = sizeLine.toLongLong(&ok, 16);
        if (!ok || size < 0) {
            fail(400);
            return;
        }
        if (size > 0) {
            m_buffer.remove(0, lineEnd + 2);
            m_remaining = size;
            continue;
        }
        // The last chunk: skip the trailer fields up to the empty line.
        const qsizetype rest = lineEnd + 2;
        // For "0\r\n\r\n" lineEnd is 1 and rest is 3, so 5 bytes are needed to see the empty line.
        // Until then the zero line stays in the buffer and is parsed again.
        if (m_buffer.size() < rest + 2)
            return;
        if (m_buffer.mid(rest, 2) == "\r\n") {
            m_buffer.remove(0, rest + 2);
        } else {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n", rest);
            if (end < 0)
                return;
            m_buffer.remove(0, end + 4);
        }
        finishRequest();
        return;
    }
}

void QRXLoopbackConnection::finishRequest()
{
    // Set before the handler runs, so data arriving during a delay is not read as part of this
    // request. The timer is tied to this object and does not fire once it is destroyed.
    m_phase = Phase::answering;
    const QRXLoopbackResponse response = m_state->handle(m_request);
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, this, [this, response] { carryOut(response); });
    else
        carryOut(response);
}

void QRXLoopbackConnection::carryOut(const QRXLoopbackResponse &response)
{
    switch (response.action) {
    case QRXLoopbackResponse::Action::drop:
        drop();
        return;
    case QRXLoopbackResponse::Action::stall:
        // The socket stays open without an answer until the peer closes it or drop() is called.
        m_phase = Phase::stalled;
        return;
    case QRXLoopbackResponse::Action::answer:
        writeAnswer(response);
        return;
    }
}

void QRXLoopbackConnection::writeAnswer(const QRXLoopbackResponse &response)
{
    const int status = response.status;
    // Statuses 1xx, 204 and 304 carry no body, so they also get no automatic Content-Length.
    const bool bodyAllowed = status / 100 != 1 && status != 204 && status != 304;
    QByteArray out = response.statusLine.isEmpty()
                         ? "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
                         : response.statusLine + "\r\n";
    // A length set by the test is sent unchanged, even if it differs from the body's size.
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        hasLength = hasLength || equalsIgnoringCase(name, "Content-Length");
    }
    if (!hasLength && bodyAllowed)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!m_keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    // An answer to HEAD keeps the Content-Length of the body it leaves out.
    if (bodyAllowed && m_request.method != "HEAD")
        out += response.body;
    m_socket->write(out);

    if (!m_keepAlive) {
        m_phase = Phase::closed;
        // Qt sends the pending bytes before it closes, so the answer still goes out; abort() would
        // discard them.
        m_socket->disconnectFromHost();
        return;
    }
    m_phase = Phase::head;
    // A pipelined request may already be waiting.
    QMetaObject::invokeMethod(this, &QRXLoopbackConnection::readIncoming, Qt::QueuedConnection);
}

// Closes after the answer, because after a malformed request the start of the next one is unknown.
void QRXLoopbackConnection::fail(int status)
{
    m_keepAlive = false;
    m_request.method = "GET";   // the answer carries its body
    writeAnswer(QRXLoopbackResponse::withStatus(status, reasonPhrase(status)));
}

} // namespace qrx::test
