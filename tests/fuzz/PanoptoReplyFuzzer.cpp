// The Panopto output's replies: tokens, the session answers, the stored account, the sign-in's
// JWT and the folder answer of the SOAP service.
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharingPlugins/Panopto/MultipartUploadRequests.h>
#include <QRXSharingPlugins/Panopto/PanoptoAPI.h>
#include <QRXSharingPlugins/Panopto/PanoptoAccount.h>
#include <QRXSharingPlugins/Panopto/PanoptoAuthRequests.h>
#include <QRXSharingPlugins/Panopto/PanoptoJWT.h>
#include <QRXSharingPlugins/Panopto/PanoptoRequests.h>

using namespace qrx;

namespace {
// Puts the bytes through the HTTP client's own reply handling for type T. The completion is empty,
// so a reply that fails to decode is no failure here. T cannot be deduced from the arguments and
// has to be named at each call.
template <class T>
void decode(const QByteArray &bytes, const HTTPResponse &response)
{
    HTTPClient::handleResponse<T>(bytes, response, [](HTTPResult<T>) {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = fuzz::bytes(data, size);
    // The URL and the 200 status are fixed, so the input varies only the body, and each of the
    // five reply types is tried as the answer to a request that succeeded.
    const HTTPResponse response(QUrl(QStringLiteral("https://site.example.com/Panopto/")), 200, {});
    decode<TokenResponse>(bytes, response);
    decode<StartSessionResponse>(bytes, response);
    decode<EndSessionResponse>(bytes, response);
    decode<GetCookieResponse>(bytes, response);
    decode<UploadPartResponse>(bytes, response);
    (void)PanoptoAccount::fromJSON(bytes);
    (void)PanoptoJWT::decode(QString::fromUtf8(bytes));
    (void)PanoptoAPI::getFolderIdFromXmlData(bytes);
    return 0;
}
