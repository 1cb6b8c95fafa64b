#include "QRXShareUrlRelay.h"

#include "QRXShareAuthenticationHost.h"

#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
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

QString QRXShareUrlRelay::socketPath(QString *failure)
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    struct stat info = {};
    if (folder.isEmpty() || !folder.startsWith('/')) {
        *failure = QStringLiteral("XDG_RUNTIME_DIR is not set to a folder, so sign-in redirects have no private way "
                                  "to reach qrxshare");
        return {};
    }
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *failure = QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR) does not exist or is not a folder").arg(QFile::decodeName(folder));
        return {};
    }
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        *failure = QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR) is not private: it must belong to you "
                                  "and be closed to everyone else (mode 0700)")
                       .arg(QFile::decodeName(folder));
        return {};
    }
    QString name = qEnvironmentVariable("QRX_URL_RELAY_NAME");
    if (name.isEmpty())
        name = QStringLiteral("qrxshare-url-relay");
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        *failure = QStringLiteral("QRX_URL_RELAY_NAME must be a plain file name");
        return {};
    }
    return QFile::decodeName(folder) + QLatin1Char('/') + name;
}

std::optional<uid_t> QRXShareUrlRelay::peerUid(qintptr socketDescriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

QUrl QRXShareUrlRelay::urlFromLine(const QByteArray &line)
{
    if (line.size() > kMaxUrlBytes)
        return {};
    return QUrl(QString::fromUtf8(line.trimmed()), QUrl::StrictMode);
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

bool QRXShareUrlRelay::listen(QString *failure)
{
    if (m_server)
        return true;
    const QString path = socketPath(failure);
    if (path.isEmpty())
        return false;
    // A live socket belongs to another running host: leave it be. One left by a host that is gone
    // is taken over (nobody but the user can put anything into the runtime folder). The check
    // comes first, as listening for the user alone replaces whatever is at the path, a live
    // socket included.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            *failure = QStringLiteral("another qrxshare receives sign-in redirects");
            return false;
        }
        QLocalServer::removeServer(path);
    }
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        *failure = QStringLiteral("cannot listen on %1: %2").arg(path, server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &QRXShareUrlRelay::acceptConnection);
    return true;
}

void QRXShareUrlRelay::listenWhenSignInStarts(QRXShareAuthenticationHost &host,
                                              std::function<void(const QString &failure)> failed)
{
    connect(&host, &QRXShareAuthenticationHost::signInStarted, this, [this, failed = std::move(failed)] {
        QString failure;
        if (!listen(&failure) && failed)
            failed(failure);
    });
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
            const QUrl url = urlFromLine(socket->readLine(kMaxUrlBytes));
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
    const QString path = socketPath(failure);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        *failure = QStringLiteral("no running qrxshare is waiting for a sign-in");
        return false;
    }
    // The URL may carry a sign-in code: it goes only to a process of the user's own.
    const std::optional<uid_t> owner = peerUid(socket.socketDescriptor());
    if (!owner || *owner != ::getuid()) {
        *failure = owner ? QStringLiteral("%1 is held by another user (uid %2); the URL was not sent").arg(path).arg(*owner)
                         : QStringLiteral("cannot tell who holds %1; the URL was not sent").arg(path);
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
