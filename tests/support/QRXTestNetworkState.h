#pragma once

#include <QRXSharing/HTTP/HTTPReachability.h>

#include <memory>
#include <optional>

namespace qrx::test {

// A network-state source whose state the test sets, for the reachability test the web outputs
// make before a share.
class QRXTestNetworkState : public HTTPReachability::Source
{
public:
    explicit QRXTestNetworkState(HTTPReachability::NetworkState state) : m_state(state) {}
    HTTPReachability::NetworkState networkState() override { return m_state; }

    // Installs a source with the state; none restores the system's.
    static void install(std::optional<HTTPReachability::NetworkState> state)
    {
        HTTPReachability::setSource(state ? std::make_shared<QRXTestNetworkState>(*state) : nullptr);
    }
    // Online or disconnected.
    static void installOnline(bool online)
    {
        install(online ? HTTPReachability::NetworkState::online : HTTPReachability::NetworkState::disconnected);
    }

private:
    HTTPReachability::NetworkState m_state;
};

} // namespace qrx::test
