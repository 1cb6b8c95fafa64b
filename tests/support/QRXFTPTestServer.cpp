/*
 * Runs a Python FTP server script as a child process and follows it through its standard output.
 * The first line must be the port, for which start() waits; later "session" lines are counted by
 * sessionCount(). A non-zero m_port marks the server as running, so it is set only once the port
 * has been checked, and stop() clears it first.
 */
#include "QRXFTPTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>

#include <signal.h>

namespace qrx::test {

namespace {
// The Debian interpreter, which has the module (another python3 on the PATH may not).
const char kPython[] = "/usr/bin/python3";
} // namespace

QRXFTPTestServer::QRXFTPTestServer() : QRXFTPTestServer(Options{}) {}

QRXFTPTestServer::QRXFTPTestServer(Options options) : m_options(options) {}

QRXFTPTestServer::~QRXFTPTestServer()
{
    stop();
}

bool QRXFTPTestServer::start()
{
    if (isRunning())
        return true;
    if (!m_root.isValid())
        return false;
    QStringList arguments = {QStringLiteral(QRX_TEST_SUPPORT_DIR "/qrx_ftp_server.py"), QStringLiteral("--root"),
                             m_root.path(),
                             QStringLiteral("--user"),
                             QStringLiteral("%1:%2:elradfmwMT").arg(QLatin1String(writerName), QLatin1String(writerPassword)),
                             QStringLiteral("--user"),
                             QStringLiteral("%1:%2:elr").arg(QLatin1String(readerName), QLatin1String(readerPassword))};
    // Options left at their defaults add no argument, so the script's own defaults apply.
    if (m_options.readLimit > 0)
        arguments << QStringLiteral("--read-limit") << QString::number(m_options.readLimit);
    if (m_options.ipv6)
        arguments << QStringLiteral("--host") << QStringLiteral("::1");
    if (m_options.ignoresQuit)
        arguments << QStringLiteral("--ignore-quit");
    if (!m_options.passiveAddress.isEmpty())
        arguments << QStringLiteral("--passive-address") << m_options.passiveAddress;
    if (m_options.passivePort != 0)
        arguments << QStringLiteral("--passive-port") << QString::number(m_options.passivePort);

    // Only the interpreter's own packages (no user site folder).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(QLatin1String(kPython));
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;

    // Output may arrive in pieces, so the loop goes on until a whole line is there, the process
    // ends or the time is up.
    const QDeadlineTimer deadline(15000);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    if (!m_process.canReadLine()) {
        stop();
        return false;
    }
    bool ok = false;
    const uint port = m_process.readLine().trimmed().toUInt(&ok);
    // "40021" is accepted; "0", "70000" and text are not. Cast to quint16, 70000 would become
    // 4464.
    if (!ok || port == 0 || port > 65535) {
        stop();
        return false;
    }
    m_port = quint16(port);
    m_sessions = 0;
    return true;
}

void QRXFTPTestServer::stop()
{
    m_port = 0;
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Read while the process runs, since it is 0 afterwards; kill() with 0 would signal the
    // caller's whole process group, hence the checks.
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    // A server that ignores SIGTERM for 5 s is killed outright.
    if (!m_process.waitForFinished(5000)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        m_process.waitForFinished(5000);
    }
}

QString QRXFTPTestServer::destination(const QString &folder) const
{
    return (m_options.ipv6 ? QStringLiteral("[::1]/") : QStringLiteral("127.0.0.1/")) + folder;
}

int QRXFTPTestServer::sessionCount()
{
    // The server writes its line before it greets the client: what it wrote is in the pipe.
    while (m_process.waitForReadyRead(0)) {
    }
    // Other lines are read and dropped, and an unfinished one waits for the next call. The total
    // is kept between calls.
    while (m_process.canReadLine()) {
        if (m_process.readLine().trimmed() == "session")
            ++m_sessions;
    }
    return m_sessions;
}

bool QRXFTPTestServer::hasIPv6Loopback()
{
    QTcpServer probe;
    // Port 0, the default, takes any free port; the probe gives it back on return.
    return probe.listen(QHostAddress::LocalHostIPv6);
}

QString QRXFTPTestServer::errorOutput() const
{
    // Reading empties the buffer, hence the cast; a second call returns only what was written
    // since.
    return QString::fromUtf8(const_cast<QProcess &>(m_process).readAllStandardError());
}

} // namespace qrx::test
