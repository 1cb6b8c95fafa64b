// The Google Drive output's file listing: every page of the reply read as the folder browser does
// (one page per line of the input; after the last nothing answers).
#include "QRXFuzzSupport.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveAPIUploader.h>

#include <QJsonArray>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QList<QByteArray> pages = fuzz::bytes(data, size).split('\n');
    qsizetype next = 0;
    auto send = [&](GoogleRESTClient::Request, GoogleDriveAPIUploader::Reply reply) {
        while (next < pages.size()) {
            const QByteArray &page = pages.at(next++);
            if (const auto object = JSONReplyReader::object(page)) {
                reply(GoogleRESTReply{*object, {}});
                return;
            }
        }
    };
    GoogleDriveAPIUploader::listFiles(QStringLiteral("'root' in parents"), send,
                                      [](const QJsonArray &files) { (void)files.size(); },
                                      [](std::optional<QRXError>) {});
    return 0;
}
