#pragma once

#include <QString>

#include <memory>

namespace qrx {

// Whether a web service's host can be reached, the one test every web output makes before it
// starts a share.
//
// "Reachable" means: the system's network state is online, or it is unknown (no network state
// backend, or one that cannot tell), in which case the transfer itself finds out. A disconnected
// network, and a network that reaches only the local network or the site (no internet), make a
// host unreachable. A host that is empty is never reachable.
//
// The network state comes from a source: the system's (QNetworkInformation, loaded once on the
// main thread; until it is there the state is unknown), or one a test installs.
class HTTPReachability
{
public:
    enum class NetworkState { unknown, disconnected, local, site, online };

    class Source
    {
    public:
        virtual ~Source() = default;
        // Called on any thread.
        virtual NetworkState networkState() = 0;
    };

    static bool isReachable(const QString &host);
    static bool isReachable(NetworkState state);
    static NetworkState networkState();

    // Replaces the source; null restores the system's.
    static void setSource(std::shared_ptr<Source> source);
    static std::shared_ptr<Source> systemSource();
};

} // namespace qrx
