#include "QRXSharingRedirectRegistry.h"

#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingPluginProtocol.h"
#include "QRXSharingOutputRegistry.h"

namespace qrx {

QRXSharingRedirectRegistry &QRXSharingRedirectRegistry::shared()
{
    static QRXSharingRedirectRegistry *const registry = [] {
        auto *made = new QRXSharingRedirectRegistry;
        for (const QRXPluginPtr &plugin : makeRegisteredOutputs())
            made->addRoutesOf(plugin);
        return made;
    }();
    return *registry;
}

int QRXSharingRedirectRegistry::addRoute(QRXSharingRedirectRoute route)
{
    QMutexLocker locker(&m_mutex);
    const int id = m_nextId++;
    m_routes.emplace_back(id, std::move(route));
    return id;
}

void QRXSharingRedirectRegistry::removeRoute(int id)
{
    QMutexLocker locker(&m_mutex);
    std::erase_if(m_routes, [id](const auto &entry) { return entry.first == id; });
}

void QRXSharingRedirectRegistry::addRoutesOf(const QRXPluginPtr &plugin)
{
    if (const auto *withRedirects = dynamic_cast<const QRXSharingPluginRedirectProtocol *>(plugin.get())) {
        for (QRXSharingRedirectRoute &route : withRedirects->redirectRoutes()) {
            route.profileClass = &plugin->profileClass();
            addRoute(std::move(route));
        }
    }
}

std::optional<QRXSharingRedirectRoute> QRXSharingRedirectRegistry::routeFor(const QUrl &redirect,
                                                                            const QRXClass *profileClass) const
{
    QMutexLocker locker(&m_mutex);
    for (const auto &[id, route] : m_routes) {
        if ((!profileClass || route.profileClass == profileClass) && route.matches(redirect))
            return route;
    }
    return std::nullopt;
}

bool QRXSharingRedirectRegistry::accepts(const QUrl &redirect) const
{
    return routeFor(redirect, nullptr).has_value();
}

bool QRXSharingRedirectRegistry::dispatch(const QUrl &redirect, const QRXProfilePtr &waiting,
                                          const QRXSharingRedirectRoute::Answer &answer) const
{
    // Only the output whose sign-in waits consumes a redirect, and only one that sign-in asked
    // for: any page can open the host's URL schemes, and must not end someone's sign-in.
    const auto *awaiting = dynamic_cast<const QRXSharingProfileRedirectProtocol *>(waiting.get());
    if (!awaiting)
        return false;
    const std::optional<QRXSharingRedirectRoute> route = routeFor(redirect, &waiting->qrxClass());
    // The profile is asked, and the consumer runs, outside the lock: either may call into the
    // output, and the consumer may start requests or answer at once.
    if (!route || !route->consume || !awaiting->awaitsRedirect(redirect))
        return false;
    route->consume(redirect, answer);
    return true;
}

} // namespace qrx
