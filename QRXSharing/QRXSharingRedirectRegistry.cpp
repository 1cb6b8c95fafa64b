#include "QRXSharingRedirectRegistry.h"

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
        for (QRXSharingRedirectRoute &route : withRedirects->redirectRoutes())
            addRoute(std::move(route));
    }
}

std::optional<QRXSharingRedirectRoute> QRXSharingRedirectRegistry::routeFor(const QUrl &redirect) const
{
    QMutexLocker locker(&m_mutex);
    for (const auto &[id, route] : m_routes) {
        if (route.matches(redirect))
            return route;
    }
    return std::nullopt;
}

bool QRXSharingRedirectRegistry::accepts(const QUrl &redirect) const
{
    return routeFor(redirect).has_value();
}

bool QRXSharingRedirectRegistry::dispatch(const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) const
{
    // The consumer runs outside the lock: it may start requests or answer at once.
    const std::optional<QRXSharingRedirectRoute> route = routeFor(redirect);
    if (!route || !route->consume)
        return false;
    route->consume(redirect, answer);
    return true;
}

} // namespace qrx
