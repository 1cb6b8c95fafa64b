#pragma once

#include "../QRXSharingExport.h"
#include "QRXSharingTypes.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace qrx {

// A sign-in redirect address that an output accepts, and what consumes a redirect to it. The host
// receives every redirect on its URL schemes and hands it, through the redirect registry, to the
// route that accepts it; the route's answer becomes the waiting sign-in's callback.
struct QRXSHARING_EXPORT QRXSharingRedirectRoute
{
    // What the waiting sign-in hears: a user-info dictionary or an error (as QRXAuthCompletion).
    using Answer = QRXAuthCompletion;
    // Consumes one redirect and answers once, on any thread.
    using Consumer = std::function<void(const QUrl &redirect, Answer answer)>;

    // The address accepted, asked at every redirect (it may be a setting): a redirect matches when
    // its scheme equals the address's, and its host and path do too where the address names one.
    std::function<QUrl()> address;
    Consumer consume;

    bool matches(const QUrl &redirect) const;

    // The route of an output that reads the redirect itself: it hears {"response": the URL}.
    static QRXSharingRedirectRoute handingBack(std::function<QUrl()> address);
};

// Implemented by the plug-in of an output whose sign-in comes back as a redirect to the host.
class QRXSHARING_EXPORT QRXSharingPluginRedirectProtocol
{
public:
    virtual ~QRXSharingPluginRedirectProtocol() = default;
    virtual QList<QRXSharingRedirectRoute> redirectRoutes() const = 0;
};

} // namespace qrx
