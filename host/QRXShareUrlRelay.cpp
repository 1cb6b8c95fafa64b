#include "QRXShareUrlRelay.h"

#include "QRXShareAuthenticationHost.h"

#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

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

// Why the folder is not a private folder of the user's own (`what` names it), or none.
std::optional<QString> notPrivate(const QByteArray &folder, const QString &what)
{
    struct stat info = {};
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("%1 does not exist or is not a folder").arg(what);
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return QStringLiteral("%1 is not private: it must belong to you and be closed to everyone else (mode 0700)")
            .arg(what);
    return std::nullopt;
}
} // namespace

QRXShareUrlRelay::QRXShareUrlRelay(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

QRXShareUrlRelay::~QRXShareUrlRelay() = default;

QString QRXShareUrlRelay::runtimeFolder(QString *failure)
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    QString what = QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR)").arg(QFile::decodeName(folder));
    if (folder.isEmpty()) {
        // As Qt does without the variable (su, cron, ssh without a login manager): a folder of the
        // user's own in the temporary folder, which Qt makes 0700 and refuses when it belongs to
        // anyone else or is open to others.
        const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (location.isEmpty()) {
            *failure = QStringLiteral("XDG_RUNTIME_DIR is not set, and the temporary folder holds no private runtime "
                                      "folder of yours, so sign-in redirects have no private way to reach qrxshare");
            return {};
        }
        folder = QFile::encodeName(location);
        what = QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR is not set)").arg(location);
    } else if (!folder.startsWith('/')) {
        *failure = QStringLiteral("XDG_RUNTIME_DIR is not set to a folder, so sign-in redirects have no private way "
                                  "to reach qrxshare");
        return {};
    }
    if (const std::optional<QString> why = notPrivate(folder, what)) {
        *failure = *why;
        return {};
    }
    // In Qt's own encoding, as the path goes to QLocalServer and QLocalSocket, which encode it back
    // that way (a runtime folder whose name is not UTF-8 cannot be listened in).
    return QFile::decodeName(folder);
}

QString QRXShareUrlRelay::socketPath(QString *failure)
{
    const QString folder = runtimeFolder(failure);
    if (folder.isEmpty())
        return {};
    QString name = qEnvironmentVariable("QRX_URL_RELAY_NAME");
    if (name.isEmpty())
        name = QStringLiteral("qrxshare-url-relay");
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        *failure = QStringLiteral("QRX_URL_RELAY_NAME must be a plain file name");
        return {};
    }
    return folder + QLatin1Char('/') + name;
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

bool QRXShareUrlRelay::isListening() const
{
    return m_server && m_server->isListening();
}

bool QRXShareUrlRelay::listen(QString *failure)
{
    if (isListening())
        return true;
    delete m_server;   // one that stopped by itself
    m_server = nullptr;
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
    // The server closes itself, and says nothing, when accepting a connection fails.
    if (!m_watch) {
        m_watch = new QTimer(this);
        m_watch->setInterval(1000);
        connect(m_watch, &QTimer::timeout, this, &QRXShareUrlRelay::checkListening);
    }
    m_watch->start();
    return true;
}

void QRXShareUrlRelay::checkListening()
{
    if (isListening())
        return;
    m_watch->stop();
    const QString failure = QStringLiteral("sign-in redirects can no longer reach qrxshare: %1")
                                .arg(m_server ? m_server->errorString() : QStringLiteral("the relay was closed"));
    Q_EMIT stoppedListening(failure);
}

void QRXShareUrlRelay::listenWhenSignInStarts(QRXShareAuthenticationHost &host,
                                              std::function<void(const QString &failure)> failed)
{
    QPointer<QRXShareAuthenticationHost> waiting(&host);
    auto fail = [waiting, failed = std::move(failed)](const QString &failure) {
        if (!waiting || !waiting->isWaitingForSignIn())
            return;
        if (failed)
            failed(failure);
        waiting->failSignIn(failure);
    };
    connect(&host, &QRXShareAuthenticationHost::signInStarted, this, [this, fail] {
        QString failure;
        if (!listen(&failure))
            fail(failure);
    });
    connect(this, &QRXShareUrlRelay::stoppedListening, &host, fail);
}

void QRXShareUrlRelay::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections >= maxConnections) {
            // More senders than any sign-in has: let them go at once, holding nothing for them.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void QRXShareUrlRelay::serve(QLocalSocket *socket)
{
    ++m_connections;
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A sender writes its line as soon as it is connected; one that does not is let go.
    QTimer::singleShot(lineTimeoutMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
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
                                   : QStringLiteral("the running qrxshare ignored the URL: no sign-in waiting there "
                                                    "asked for it");
        return false;
    }
    return true;
}

} // namespace qrx::host
