/*
 * Generates short-lived TLS keys and certificates by running the openssl tool in a temporary
 * folder, then loads them into memory as Qt objects. instance() builds the set on its first call,
 * and later calls share it. trustTestAuthority() takes the authority from that set and puts it
 * into the default TLS configuration. When a generation step fails the members stay null, which
 * isValid() reports and trustTestAuthority() treats as nothing to add.
 */
#include "QRXTestCertificates.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace qrx::test {

namespace {

// Runs one openssl command to its end, blocking for up to 30 seconds. The folder becomes the
// working directory, so commands can pass bare file names such as ca.key.
bool runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // openssl reports errors on stderr; merging the channels brings them into the readAll() of the
    // warning below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A tool that could not be started also ends here, because waitForFinished() then returns
    // false.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.value(0)), process.readAll().constData());
        return false;
    }
    return true;
}

// An unreadable file gives an empty array, which turns into a null certificate or key.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QRXTestCertificates::QRXTestCertificates()
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // -nodes leaves the private key unencrypted, so openssl asks for no passphrase and QSslKey
    // needs none.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();

    // The order matters: signing server.csr needs the ca.crt and ca.key of the first command, and
    // && stops at the first failure.
    const bool made =
        runOpenssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                          + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                        QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=QRXSharing Test Authority"),
                                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && runOpenssl(d, QStringList{QStringLiteral("req")} + ecKey
                             + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                           QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                           QStringLiteral("/CN=127.0.0.1")})
        && runOpenssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                          QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                          QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")})
        && runOpenssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                             + QStringList{QStringLiteral("-keyout"), QStringLiteral("untrusted.key"), QStringLiteral("-out"),
                                           QStringLiteral("untrusted.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                           QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!made)
        return;
    // Everything is read here because the folder is deleted with dir when the constructor returns.
    authority = QSslCertificate(readFile(dir.filePath(QStringLiteral("ca.crt"))));
    serverCertificate = QSslCertificate(readFile(dir.filePath(QStringLiteral("server.crt"))));
    // The algorithm must match the -newkey type above, or the key comes out null.
    serverKey = QSslKey(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec);
    untrustedCertificate = QSslCertificate(readFile(dir.filePath(QStringLiteral("untrusted.crt"))));
    untrustedKey = QSslKey(readFile(dir.filePath(QStringLiteral("untrusted.key"))), QSsl::Ec);
}

const QRXTestCertificates &QRXTestCertificates::instance()
{
    // Initialised once even when threads race; a failed generation is kept too and not retried.
    static const QRXTestCertificates certificates;
    return certificates;
}

void QRXTestCertificates::trustTestAuthority()
{
    static QMutex mutex;
    // Reading, extending and writing back the default configuration has to be one step, or
    // concurrent callers could overwrite each other's change.
    QMutexLocker locker(&mutex);
    const QSslCertificate &ca = instance().authority;
    if (ca.isNull())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (configuration.caCertificates().contains(ca))
        return;
    configuration.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace qrx::test
