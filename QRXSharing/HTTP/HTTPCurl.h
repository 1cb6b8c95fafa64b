#pragma once

namespace qrx {

// What every user of libcurl in the framework shares.

// Initialises libcurl once for the process (any thread; before the first transfer).
void ensureCurlInitialised();

// Whether a libcurl result code is a failure of the TLS layer (handshake, certificate, cipher).
bool isCurlTLSFailure(int code);

} // namespace qrx
