#pragma once

namespace qrx {

// The HTTP client's own failure reasons. The values are the cases' positions; no case has a text of
// its own (a caller that shows an error to the user chooses its wording).
enum class RequestError {
    noData = 0,                 // the answer came with no body at all
    dataDecodingError = 1,      // the answer's body does not decode into the response type
    dataEncodingError = 2,      // the request failed to produce its body
    headersDecodingError = 3,   // the answer's header fields do not decode into the response type
    invalidResponseError = 4,   // the transport finished without an error but with no HTTP answer
    invalidRequestError = 5,    // no network request could be made for the request
    invalidURLError = 6,        // the request gave no URL, or one the address rule refuses (HTTPClient)
    networkTaskInProgress = 7,  // the client's previous request has not finished; nothing was sent
};

} // namespace qrx
