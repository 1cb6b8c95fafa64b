#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace qrx::host {

class QRXShareAuthenticationHost;

// Carries a redirect URL from `qrxshare open-url URL` (started by the browser through the desktop
// entry of the host's URL schemes) to the running host that waits for a sign-in. It is a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR, or without it the folder Qt uses in its
// place, "runtime-<user>" in the temporary folder), which must belong to the user and be closed to
// everyone else; the sender checks that the listening process is the user's own before it sends
// anything. Only URLs of the host's own schemes are taken.
//
// A few senders are served at a time, and one that sends no line within a few seconds is let go,
// so that idle connections cannot use up what the process may open (when accepting fails, the
// local server closes itself and would take the waiting sign-in's redirect with it).
class QRXShareUrlRelay : public QObject
{
    Q_OBJECT

public:
    // Decides whether a received URL was taken (a sign-in was waiting for it).
    using Handler = std::function<bool(const QUrl &url)>;

    // Connections served at once; more are closed as they arrive.
    static constexpr int maxConnections = 8;
    // How long a sender has to send its line.
    static constexpr int lineTimeoutMs = 3000;

    explicit QRXShareUrlRelay(Handler handler, QObject *parent = nullptr);
    ~QRXShareUrlRelay() override;

    // Starts listening; false, with *failure saying why, when the runtime folder is missing or not
    // private, or another running host already listens.
    bool listen(QString *failure);
    bool isListening() const;
    // Listens once the host starts a sign-in (before the browser opens) rather than at once, so
    // that a share that signs nobody in opens no socket. When listening fails then, or stops later
    // while the sign-in waits, that sign-in fails at once with the reason (its redirect could
    // never arrive), which `failed` hears too.
    void listenWhenSignInStarts(QRXShareAuthenticationHost &host, std::function<void(const QString &failure)> failed);

    // The user's runtime folder: $XDG_RUNTIME_DIR, which must be an absolute path to a private
    // folder; when it is unset or empty, Qt's runtime location ("runtime-<user>" in the temporary
    // folder, made 0700 and checked for owner and mode), checked here again. Empty, with *failure
    // saying why, when there is no such private folder.
    static QString runtimeFolder(QString *failure);
    // The socket: "qrxshare-url-relay" in the runtime folder ($QRX_URL_RELAY_NAME names another
    // file there). Empty, with *failure saying why, when there is no private runtime folder.
    static QString socketPath(QString *failure);
    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);
    // The URL of one line a sender wrote; an invalid URL for anything else.
    static QUrl urlFromLine(const QByteArray &line);
    // Whether the URL belongs to one of the host's schemes.
    static bool isHostUrl(const QUrl &url);
    // Hands a URL to the running host. True when it was taken; otherwise *failure says why, in one
    // line.
    static bool send(const QUrl &url, QString *failure, int timeoutMs = 5000);

Q_SIGNALS:
    // Listening stopped by itself (accepting a connection failed); the socket is gone.
    void stoppedListening(const QString &failure);

private:
    void acceptConnection();
    void serve(QLocalSocket *socket);
    void checkListening();

    Handler m_handler;
    QLocalServer *m_server = nullptr;
    QTimer *m_watch = nullptr;
    int m_connections = 0;
};

} // namespace qrx::host
