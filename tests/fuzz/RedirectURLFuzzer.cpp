// Sign-in redirects: a URL handed to the redirect registry, which gives it to the output that
// accepts it; the outputs' consumers read their codes and states from it (no sign-in is waiting,
// so nothing goes to the network).
#include "QRXFuzzSupport.h"

#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QUrl>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    static const QRXSharingOutputManager outputs;   // the framework's classes registered, as in a host
    const QByteArray text = fuzz::bytes(data, size);
    for (const QUrl &url : {QUrl(QString::fromUtf8(text), QUrl::StrictMode), QUrl::fromEncoded(text)}) {
        QRXSharingRedirectRegistry::shared().dispatch(url, [](std::optional<QVariantMap>, std::optional<QRXError>) {});
    }
    fuzz::runPostedEvents();
    return 0;
}
