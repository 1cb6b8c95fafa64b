#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qrx::test {

// A real FTP server (Debian's pyftpdlib, run by /usr/bin/python3) on 127.0.0.1 (or ::1) at a free
// port, serving a temporary root folder. It knows a user with full access and a read-only user. The
// server is stopped, by its process id, when the object goes away.
class QRXFTPTestServer
{
public:
    struct Options
    {
        // Bytes per second at which the server receives file data; 0 for no limit.
        qint64 readLimit = 0;
        // Listens on ::1 instead of 127.0.0.1.
        bool ipv6 = false;
        // Never answers QUIT: a client that waits for the server's goodbye waits for ever.
        bool ignoresQuit = false;
        // Names this address in its passive-mode replies (and refuses the extended passive mode,
        // whose replies name no address), with passivePort as the data port; empty: its own.
        QString passiveAddress;
        quint16 passivePort = 0;
    };

    static constexpr const char *writerName = "writer";
    static constexpr const char *writerPassword = "writer-secret";
    static constexpr const char *readerName = "reader";
    static constexpr const char *readerPassword = "reader-secret";

    QRXFTPTestServer();
    explicit QRXFTPTestServer(Options options);
    ~QRXFTPTestServer();

    QRXFTPTestServer(const QRXFTPTestServer &) = delete;
    QRXFTPTestServer &operator=(const QRXFTPTestServer &) = delete;

    // Starts the server and waits (at most 15 s) until it accepts connections.
    bool start();
    void stop();

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // The folder the server serves; the users' "/" is this folder.
    QString root() const { return m_root.path(); }
    // "127.0.0.1/" (or "[::1]/") followed by the folder, the way an FTP destination names it.
    QString destination(const QString &folder = {}) const;
    // How many connections the server has accepted so far.
    int sessionCount();
    // Whether this machine can listen on ::1.
    static bool hasIPv6Loopback();
    // The text the server wrote on its standard error (for failure messages).
    QString errorOutput() const;

private:
    Options m_options;
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
    int m_sessions = 0;
};

} // namespace qrx::test
