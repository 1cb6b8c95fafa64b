#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingRedirectRoute.h"

#include <QMutex>

#include <vector>

namespace qrx {

// Which output consumes a sign-in redirect that reaches the host. Outputs name the redirect
// addresses they accept and their consumers (QRXSharingPluginRedirectProtocol), and their profiles
// say which redirects their running sign-in awaits (QRXSharingProfileRedirectProtocol); the host
// hands every redirect it receives to dispatch(), with the profile whose sign-in waits, and knows
// no output. Any thread.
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
    // Adds the routes of an output whose plug-in has any, answering the sign-ins of its profiles.
    void addRoutesOf(const QRXPluginPtr &plugin);

    // Whether the redirect is to an address that some output accepts.
    bool accepts(const QUrl &redirect) const;
    // Hands the redirect to the first route of the waiting sign-in's output that accepts it, when
    // that sign-in's profile awaits it; the route's answer arrives once, on any thread. False, and
    // no answer, for any other redirect: to another output's address or to none, or one the
    // waiting sign-in did not ask for (its state is not that sign-in's), or when nothing waits.
    bool dispatch(const QUrl &redirect, const QRXProfilePtr &waiting,
                  const QRXSharingRedirectRoute::Answer &answer) const;

private:
    std::optional<QRXSharingRedirectRoute> routeFor(const QUrl &redirect, const QRXClass *profileClass) const;

    mutable QMutex m_mutex;
    std::vector<std::pair<int, QRXSharingRedirectRoute>> m_routes;
    int m_nextId = 1;
};

} // namespace qrx
