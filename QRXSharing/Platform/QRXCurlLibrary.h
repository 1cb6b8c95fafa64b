#pragma once

namespace qrx {

// libcurl, opened on first use. The framework calls libcurl's functions as usual (curl/curl.h), but
// does not link the library: QRXCurlLibrary.cpp defines the functions the framework uses, and each
// forwards to the real one, which the first call looks up in the system's libcurl (dlopen). So a
// process that never transfers anything over libcurl (FTP, streamed uploads, the signed REST calls)
// maps neither libcurl nor the score of libraries it pulls in. Without libcurl every call fails as
// libcurl itself fails (CURLE_FAILED_INIT, no handle), and that is logged once.
//
// Code that needs a libcurl function the file does not define yet adds it to the table there; the
// link fails ("undefined reference to curl_...") until it does. Targets link qrx_curl_headers, not
// CURL::libcurl.
class QRXCurlLibrary
{
public:
    // Whether libcurl could be opened and has every function the framework uses.
    static bool isAvailable();
};

} // namespace qrx
