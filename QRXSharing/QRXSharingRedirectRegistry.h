#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingRedirectRoute.h"

#include <QMutex>

#include <vector>

namespace qrx {

// Which output consumes a sign-in redirect that reaches the host. Outputs name the redirect
// addresses they accept and their consumers (QRXSharingPluginRedirectProtocol); the host hands
// every redirect it receives to dispatch() and knows no output. Any thread.
class QRXSHARING_EXPORT QRXSharingRedirectRegistry
{
public:
    // The process's registry, holding the routes of every registered output from its first use.
    static QRXSharingRedirectRegistry &shared();

    QRXSharingRedirectRegistry() = default;
    QRXSharingRedirectRegistry(const QRXSharingRedirectRegistry &) = delete;
    QRXSharingRedirectRegistry &operator=(const QRXSharingRedirectRegistry &) = delete;

    // Adds a route behind the others; the answer names it for removeRoute().
    int addRoute(QRXSharingRedirectRoute route);
    void removeRoute(int id);
    // Adds the routes of an output whose plug-in has any.
    void addRoutesOf(const QRXPluginPtr &plugin);

    // Whether an output accepts the redirect.
    bool accepts(const QUrl &redirect) const;
    // Hands the redirect to the first route that accepts it, whose answer arrives once, on any
    // thread. False, and no answer, when no output accepts it.
    bool dispatch(const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) const;

private:
    std::optional<QRXSharingRedirectRoute> routeFor(const QUrl &redirect) const;

    mutable QMutex m_mutex;
    std::vector<std::pair<int, QRXSharingRedirectRoute>> m_routes;
    int m_nextId = 1;
};

} // namespace qrx
