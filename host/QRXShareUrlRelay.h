#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;

namespace qrx::host {

class QRXShareAuthenticationHost;

// Carries a redirect URL from `qrxshare open-url URL` (started by the browser through the desktop
// entry of the host's URL schemes) to the running host that waits for a sign-in. It is a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR), which must belong to the user and be
// closed to everyone else; the sender checks that the listening process is the user's own before
// it sends anything. Only URLs of the host's own schemes are taken.
class QRXShareUrlRelay : public QObject
{
    Q_OBJECT

public:
    // Decides whether a received URL was taken (a sign-in was waiting for it).
    using Handler = std::function<bool(const QUrl &url)>;

    explicit QRXShareUrlRelay(Handler handler, QObject *parent = nullptr);
    ~QRXShareUrlRelay() override;

    // Starts listening; false, with *failure saying why, when the runtime folder is missing or not
    // private, or another running host already listens.
    bool listen(QString *failure);
    // Listens once the host starts a sign-in (before the browser opens) rather than at once, so
    // that a share that signs nobody in opens no socket; failed hears why listening failed, at
    // that sign-in.
    void listenWhenSignInStarts(QRXShareAuthenticationHost &host, std::function<void(const QString &failure)> failed);

    // The socket: "$XDG_RUNTIME_DIR/qrxshare-url-relay" ($QRX_URL_RELAY_NAME names another file
    // there). Empty, with *failure saying why, when the runtime folder is missing or not private.
    static QString socketPath(QString *failure);
    // The user id of the process at the other end of a connected local socket.
    static std::optional<uid_t> peerUid(qintptr socketDescriptor);
    // The URL of one line a sender wrote; an invalid URL for anything else.
    static QUrl urlFromLine(const QByteArray &line);
    // Whether the URL belongs to one of the host's schemes.
    static bool isHostUrl(const QUrl &url);
    // Hands a URL to the running host. True when it was taken; otherwise *failure says why.
    static bool send(const QUrl &url, QString *failure, int timeoutMs = 5000);

private:
    void acceptConnection();

    Handler m_handler;
    QLocalServer *m_server = nullptr;
};

} // namespace qrx::host
