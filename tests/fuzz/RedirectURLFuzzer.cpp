// Sign-in redirects: a URL handed to the redirect registry with each output's profile as the one
// whose sign-in waits (the profile reads the URL's state to tell whether it awaits it), and to each
// output's consumer, which reads its codes and states from it (no sign-in is waiting, so nothing
// goes to the network).
#include "QRXFuzzSupport.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingOutputRegistry.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QUrl>

using namespace qrx;

namespace {

struct Output
{
    QRXProfilePtr profile;
    QList<QRXSharingRedirectRoute> routes;
};

std::vector<Output> outputsWithRedirects()
{
    std::vector<Output> found;
    for (const QRXPluginPtr &plugin : makeRegisteredOutputs()) {
        if (const auto *withRedirects = dynamic_cast<const QRXSharingPluginRedirectProtocol *>(plugin.get()))
            found.push_back({plugin->profileClass().newProfile(), withRedirects->redirectRoutes()});
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    static const QRXSharingOutputManager outputs;   // the framework's classes registered, as in a host
    static const std::vector<Output> redirected = outputsWithRedirects();
    const auto ignore = [](std::optional<QVariantMap>, std::optional<QRXError>) {};
    const QByteArray text = fuzz::bytes(data, size);
    for (const QUrl &url : {QUrl(QString::fromUtf8(text), QUrl::StrictMode), QUrl::fromEncoded(text)}) {
        for (const Output &output : redirected) {
            QRXSharingRedirectRegistry::shared().dispatch(url, output.profile, ignore);
            for (const QRXSharingRedirectRoute &route : output.routes) {
                if (route.matches(url))
                    route.consume(url, ignore);
            }
        }
    }
    fuzz::runPostedEvents();
    return 0;
}
