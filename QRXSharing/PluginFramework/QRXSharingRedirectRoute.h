#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

#include <QList>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace qrx {

class QRXClass;

// A sign-in redirect address that an output accepts, and what consumes a redirect to it. The host
// receives every redirect on its URL schemes and hands it, through the redirect registry, to the
// route of the output whose sign-in waits, when that sign-in asked for it; the route's answer
// becomes the waiting sign-in's callback.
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
    // The class of the profiles whose sign-ins this route answers (the output's profile class; the
    // registry sets it from the plug-in). A route without one answers no sign-in.
    const QRXClass *profileClass = nullptr;

    bool matches(const QUrl &redirect) const;

    // The route of an output that reads the redirect itself: it hears {"response": the URL}.
    static QRXSharingRedirectRoute handingBack(std::function<QUrl()> address);

    // The value of the last piece of the redirect's query (split at every "&") whose name is
    // `name`, as it stands in the query, not percent-decoded. A piece is split at every "=": its
    // first part is the name and its last part the value, so a piece without "=" is name and value
    // at once. None when no piece has the name.
    static std::optional<QString> lastQueryValue(const QUrl &redirect, QStringView name);
};

// Implemented by the plug-in of an output whose sign-in comes back as a redirect to the host.
class QRXSHARING_EXPORT QRXSharingPluginRedirectProtocol
{
public:
    virtual ~QRXSharingPluginRedirectProtocol() = default;
    virtual QList<QRXSharingRedirectRoute> redirectRoutes() const = 0;
};

// Implemented by the profiles of those outputs: whether the redirect answers the sign-in that this
// profile started and that has not ended yet, that is, whether it carries that sign-in's state.
// A redirect reaches an output's consumer only when the waiting sign-in's profile awaits it; any
// other redirect (one a web page made up, or one of an earlier sign-in) leaves the sign-in waiting.
class QRXSHARING_EXPORT QRXSharingProfileRedirectProtocol : public virtual QRXObject
{
public:
    virtual bool awaitsRedirect(const QUrl &redirect) const = 0;
};

} // namespace qrx
