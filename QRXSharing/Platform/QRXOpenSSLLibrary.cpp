/*
 * Defines four OpenSSL functions under their global names and passes each call to the real one,
 * resolved at run time through the library object in openSSLLibrary(). Together they let a caller
 * get a context's certificate store, decode a DER certificate, add it to the store and free it.
 * When a lookup gives null, the result is null or 0, and freeing does nothing.
 */
#include "QRXOpenSSLLibrary.h"

#include "QRXSystemLibrary.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

// The functions the framework uses. The libcrypto ones are looked up through libssl too: the
// lookup searches a library's own dependencies, so they come from the libcrypto libssl uses.
#define QRX_OPENSSL_FUNCTIONS(X)                                                                           \
    X(SSL_CTX_get_cert_store)                                                                              \
    X(d2i_X509)                                                                                            \
    X(X509_STORE_add_cert)                                                                                 \
    X(X509_free)

QRX_SYSTEM_LIBRARY_SYMBOLS(QRX_OPENSSL_FUNCTIONS)

qrx::QRXSystemLibrary &openSSLLibrary()
{
    static qrx::QRXSystemLibrary library(QRX_OPENSSL_LIBRARY_NAME, kSymbolNames,
                                         "connections over libcurl trust only the system's certificate authorities");
    return library;
}

} // namespace

#define QRX_OPENSSL(name) QRX_SYSTEM_LIBRARY_SYMBOL(openSSLLibrary(), name)

namespace qrx {

bool QRXOpenSSLLibrary::isAvailable()
{
    return openSSLLibrary().isAvailable();
}

} // namespace qrx

X509_STORE *SSL_CTX_get_cert_store(const SSL_CTX *context)
{
    const auto real = QRX_OPENSSL(SSL_CTX_get_cert_store);
    return real ? real(context) : nullptr;
}

// On success OpenSSL moves *in past the bytes it read, so a caller that still needs the buffer's
// start keeps its own copy of that pointer.
X509 *d2i_X509(X509 **into, const unsigned char **in, long length)
{
    const auto real = QRX_OPENSSL(d2i_X509);
    return real ? real(into, in, length) : nullptr;
}

// The store takes its own reference, so the caller still releases its certificate with
// X509_free().
int X509_STORE_add_cert(X509_STORE *store, X509 *certificate)
{
    const auto real = QRX_OPENSSL(X509_STORE_add_cert);
    return real ? real(store, certificate) : 0;
}

void X509_free(X509 *certificate)
{
    if (const auto real = QRX_OPENSSL(X509_free))
        real(certificate);
}
