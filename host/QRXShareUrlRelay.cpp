#include "QRXShareUrlRelay.h"

#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace qrx::host {

namespace {
// The schemes registered for the host product; sign-in redirects come back on them.
const char *const kHostSchemes[] = {"velmarineframix", "com.velmarine.framix2022"};
constexpr qint64 kMaxUrlBytes = 16 * 1024;
const QByteArray kTaken = "taken\n";
const QByteArray kIgnored = "ignored\n";
} // namespace

QRXShareUrlRelay::QRXShareUrlRelay(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

QRXShareUrlRelay::~QRXShareUrlRelay() = default;

QString QRXShareUrlRelay::serverName()
{
    const QString fromEnvironment = qEnvironmentVariable("QRX_URL_RELAY_NAME");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral("qrxshare-url-relay-%1").arg(::getuid());
}

bool QRXShareUrlRelay::isHostUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    for (const char *scheme : kHostSchemes) {
        if (url.scheme() == QLatin1String(scheme))
            return true;
    }
    // Some sign-ins come back on a scheme of the output's own (the Google client id's, a setting).
    return QRXSharingRedirectRegistry::shared().accepts(url);
}

bool QRXShareUrlRelay::listen()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName())) {
        // A socket left by a host that is gone: take it over; a live one: leave it be.
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(500)) {
            delete server;
            return false;
        }
        QLocalServer::removeServer(serverName());
        if (!server->listen(serverName())) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &QRXShareUrlRelay::acceptConnection);
    return true;
}

void QRXShareUrlRelay::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxUrlBytes)
                    socket->disconnectFromServer();
                return;
            }
            const QUrl url(QString::fromUtf8(socket->readLine(kMaxUrlBytes).trimmed()), QUrl::StrictMode);
            const bool taken = isHostUrl(url) && m_handler && m_handler(url);
            socket->write(taken ? kTaken : kIgnored);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool QRXShareUrlRelay::send(const QUrl &url, QString *failure, int timeoutMs)
{
    if (!isHostUrl(url)) {
        *failure = QStringLiteral("not a URL of this host's schemes");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs)) {
        *failure = QStringLiteral("no running qrxshare is waiting for a sign-in");
        return false;
    }
    socket.write(url.toEncoded() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        *failure = QStringLiteral("the running qrxshare did not take the URL");
        return false;
    }
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    if (reply != kTaken) {
        *failure = reply.isEmpty() ? QStringLiteral("the running qrxshare did not answer")
                                   : QStringLiteral("no sign-in was waiting for this URL");
        return false;
    }
    return true;
}

} // namespace qrx::host
