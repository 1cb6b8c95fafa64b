/*
 * Judges whether a host is worth trying from the network state alone; the host itself is only
 * checked for being empty. networkState() asks the installed source, or the system's when none is
 * installed, and isReachable() turns that state into yes or no. The installed source is shared
 * between threads under a mutex, and the system's source requests its backend on first use.
 */
#include "HTTPReachability.h"

#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QMutex>
#include <QNetworkInformation>

#include <atomic>

namespace qrx {

namespace {

class SystemSource : public HTTPReachability::Source
{
public:
    // The exchange() lets just one caller request the load, even when several threads arrive
    // together. On the main thread the load runs at once, so the same call can already report a
    // real state.
    HTTPReachability::NetworkState networkState() override
    {
        // The information object is made on the main thread, once; from elsewhere the load is
        // posted there and the state stays unknown until it has run.
        if (!m_loadRequested.exchange(true)) {
            auto load = [] { QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability); };
            if (QRXMainQueue::isMainThread())
                load();
            else
                QRXMainQueue::async(load);
        }
        const QNetworkInformation *information = QNetworkInformation::instance();
        if (!information)
            return HTTPReachability::NetworkState::unknown;
        switch (information->reachability()) {
        case QNetworkInformation::Reachability::Online:
            return HTTPReachability::NetworkState::online;
        case QNetworkInformation::Reachability::Disconnected:
            return HTTPReachability::NetworkState::disconnected;
        case QNetworkInformation::Reachability::Local:
            return HTTPReachability::NetworkState::local;
        case QNetworkInformation::Reachability::Site:
            return HTTPReachability::NetworkState::site;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
        return HTTPReachability::NetworkState::unknown;
    }

private:
    std::atomic<bool> m_loadRequested{false};
};

QMutex s_mutex;
// Null means that the system's source answers.
std::shared_ptr<HTTPReachability::Source> s_installed;

} // namespace

std::shared_ptr<HTTPReachability::Source> HTTPReachability::systemSource()
{
    static const std::shared_ptr<Source> system = std::make_shared<SystemSource>();
    return system;
}

void HTTPReachability::setSource(std::shared_ptr<Source> source)
{
    QMutexLocker locker(&s_mutex);
    s_installed = std::move(source);
}

HTTPReachability::NetworkState HTTPReachability::networkState()
{
    std::shared_ptr<Source> source;
    {
        QMutexLocker locker(&s_mutex);
        // Copying the pointer keeps the source alive if setSource() replaces it meanwhile, and
        // lets its networkState() run without the lock held.
        source = s_installed;
    }
    return (source ? source : systemSource())->networkState();
}

bool HTTPReachability::isReachable(NetworkState state)
{
    return state == NetworkState::online || state == NetworkState::unknown;
}

bool HTTPReachability::isReachable(const QString &host)
{
    return !host.isEmpty() && isReachable(networkState());
}

} // namespace qrx
