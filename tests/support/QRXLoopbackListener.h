#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <memory>

namespace qrx::test {

class QRXLoopbackConnection;
class QRXLoopbackServerState;

// The loopback server's listening socket, living on the server's thread. For HTTPS it starts the
// server side of TLS on every connection with the given certificate.
class QRXLoopbackListener : public QTcpServer
{
    Q_OBJECT

public:
    QRXLoopbackListener(std::shared_ptr<QRXLoopbackServerState> state, bool secure, QSslCertificate certificate,
                        QSslKey key);

    // Both on the server's thread.
    void dropStalled();
    void shutDown();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    std::shared_ptr<QRXLoopbackServerState> m_state;
    bool m_secure;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<QPointer<QRXLoopbackConnection>> m_connections;
};

} // namespace qrx::test
