#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace qrx::test {

// TLS material for loopback servers, made once per process with the openssl tool: a test
// certificate authority, a certificate for 127.0.0.1 signed by it, and a self-signed certificate
// for 127.0.0.1 that no client trusts.
class QRXTestCertificates
{
public:
    static const QRXTestCertificates &instance();

    // Adds the test authority to the process's default TLS configuration, so that clients accept
    // the trusted certificate (and still refuse the untrusted one). Safe to call repeatedly.
    static void trustTestAuthority();

    bool isValid() const { return !authority.isNull() && !serverKey.isNull() && !untrustedKey.isNull(); }

    QSslCertificate authority;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
    QSslCertificate untrustedCertificate;
    QSslKey untrustedKey;

private:
    QRXTestCertificates();
};

} // namespace qrx::test
