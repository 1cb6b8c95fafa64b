#pragma once

namespace qrx {

// The few OpenSSL functions the framework calls on the TLS context libcurl hands it (to add the
// certificate authorities the process trusts), from the very libssl and libcrypto libcurl uses,
// opened on first use (see QRXSystemLibrary): neither the framework nor its hosts link OpenSSL.
// QRXOpenSSLLibrary.cpp defines those functions, each forwarding to the real one; without the
// library each fails as OpenSSL does on bad input (no object, 0), and that is logged once.
//
// Code that needs another OpenSSL function adds it to the table there; the link fails until it
// does. Targets link qrx_openssl_headers, not OpenSSL::SSL or OpenSSL::Crypto.
class QRXOpenSSLLibrary
{
public:
    // Whether libssl could be opened and has every function the framework uses.
    static bool isAvailable();
};

} // namespace qrx
