#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalServer;

namespace qrx::host {

// Carries a redirect URL from `qrxshare open-url URL` (started by the browser through the desktop
// entry of the host's URL schemes) to the running host that waits for a sign-in. It is a local
// socket only the user can open; only URLs of the host's own schemes are taken.
class QRXShareUrlRelay : public QObject
{
    Q_OBJECT

public:
    // Decides whether a received URL was taken (a sign-in was waiting for it).
    using Handler = std::function<bool(const QUrl &url)>;

    explicit QRXShareUrlRelay(Handler handler, QObject *parent = nullptr);
    ~QRXShareUrlRelay() override;

    // Starts listening; false when another running host already does.
    bool listen();

    // The socket's name: $QRX_URL_RELAY_NAME, else one per user.
    static QString serverName();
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
