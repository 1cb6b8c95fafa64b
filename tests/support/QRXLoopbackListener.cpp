/*
 * Accepts sockets for the loopback server and wraps each in a QRXLoopbackConnection that shares
 * the server's state. With TLS switched on, the handshake is started before the connection object
 * takes the socket over. A list of guarded pointers lets dropStalled() and shutDown() reach the
 * connections that still exist.
 */
#include "QRXLoopbackListener.h"

#include "QRXLoopbackConnection.h"
#include "QRXLoopbackServerState.h"

#include <QSslSocket>

namespace qrx::test {

QRXLoopbackListener::QRXLoopbackListener(std::shared_ptr<QRXLoopbackServerState> state, bool secure,
                                         QSslCertificate certificate, QSslKey key)
    : m_state(std::move(state))
    , m_secure(secure)
    , m_certificate(std::move(certificate))
    , m_key(std::move(key))
{
}

void QRXLoopbackListener::incomingConnection(qintptr socketDescriptor)
{
    // A QPointer turns null once its connection is deleted; without this purge the list would grow
    // with each client.
    m_connections.removeAll(nullptr);
    m_state->noteConnection();
    QTcpSocket *socket = nullptr;
    if (m_secure) {
        auto *ssl = new QSslSocket;
        if (!ssl->setSocketDescriptor(socketDescriptor)) {
            delete ssl;
            return;
        }
        // Certificate and key must be set before startServerEncryption() begins the handshake.
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    m_connections.append(new QRXLoopbackConnection(socket, m_secure, m_state, this));
}

void QRXLoopbackListener::dropStalled()
{
    for (const QPointer<QRXLoopbackConnection> &connection : std::as_const(m_connections)) {
        if (connection && connection->isStalled())
            connection->drop();
    }
}

void QRXLoopbackListener::shutDown()
{
    close();
    // The loop runs over a copy with the member already cleared, so nothing that happens during a
    // deletion can disturb it.
    const QList<QPointer<QRXLoopbackConnection>> connections = m_connections;
    m_connections.clear();
    for (const QPointer<QRXLoopbackConnection> &connection : connections)
        delete connection.data();
}

} // namespace qrx::test
