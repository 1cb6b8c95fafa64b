// HTTP header fields: an answer's header taken line by line as the file transport takes it, the
// fields as the response object joins them, and the answer decoded from its fields (the multipart
// upload reads a part's entity tag so), cookies included.
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/EmptyResponse.h>
#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPHeaderField.h>
#include <QRXSharing/HTTP/HTTPResponse.h>
#include <QRXSharingPlugins/Panopto/MultipartUploadRequests.h>

#include <QNetworkCookie>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray header = fuzz::bytes(data, size);
    QList<std::pair<QByteArray, QByteArray>> fields;
    qint64 status = 0;
    for (const QByteArray &line : header.split('\n')) {
        if (const auto lineStatus = HTTPResponse::statusOfStatusLine(line)) {
            fields.clear();
            status = *lineStatus;
        } else if (auto field = HTTPResponse::fieldFromHeaderLine(line)) {
            (void)HTTPHeaderField::isValidName(QByteArrayView(field->first));
            (void)HTTPHeaderField::isValidValue(QByteArrayView(field->second));
            if (field->first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                (void)QNetworkCookie::parseCookies(field->second);
            fields.append(std::move(*field));
        }
    }
    const HTTPResponse response(QUrl(QStringLiteral("https://upload.example.com/part?n=1")), status, fields);
    for (auto it = response.allHeaderFields().cbegin(); it != response.allHeaderFields().cend(); ++it)
        (void)response.valueForHTTPHeaderField(it.key());
    HTTPClient::handleNoBodyResponse<UploadPartResponse>(response, [](HTTPResult<UploadPartResponse>) {});
    HTTPClient::handleNoBodyResponse<EmptyResponse>(response, [](HTTPResult<EmptyResponse>) {});
    return 0;
}
