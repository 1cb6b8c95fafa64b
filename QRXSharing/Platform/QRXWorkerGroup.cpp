#include "QRXWorkerGroup.h"

#include <QCoreApplication>

#include <atomic>

namespace qrx {

struct QRXWorkerGroup::Worker
{
    std::thread thread;
    std::function<void()> stop;
    std::atomic<bool> finished{false};

    void join()
    {
        if (!thread.joinable())
            return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();   // the group went on its own worker, which ends by itself
        else
            thread.join();
    }
};

QRXWorkerGroup::QRXWorkerGroup() = default;

QRXWorkerGroup::~QRXWorkerGroup()
{
    stopAndJoin();
}

void QRXWorkerGroup::start(std::function<void()> work, std::function<void()> stop)
{
    joinFinished();
    auto worker = std::make_shared<Worker>();
    worker->stop = std::move(stop);
    std::lock_guard locker(m_mutex);
    // Under the lock: the worker is listed before it can finish.
    worker->thread = std::thread([worker, work = std::move(work)]() mutable {
        work();
        work = nullptr;   // what the work held goes on its own thread, not on the joining one
        worker->finished = true;
    });
    m_workers.push_back(std::move(worker));
}

void QRXWorkerGroup::joinFinished()
{
    std::list<std::shared_ptr<Worker>> finished;
    {
        std::lock_guard locker(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->finished) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::shared_ptr<Worker> &worker : finished)
        worker->join();
}

void QRXWorkerGroup::stopAndJoin()
{
    std::list<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard locker(m_mutex);
        workers.swap(m_workers);
    }
    for (const std::shared_ptr<Worker> &worker : workers) {
        if (!worker->finished && worker->stop)
            worker->stop();
    }
    for (const std::shared_ptr<Worker> &worker : workers)
        worker->join();
}

QRXWorkerGroup &QRXWorkerGroup::shared()
{
    static QRXWorkerGroup *group = [] {
        auto *made = new QRXWorkerGroup;
        // Workers post to objects of the application's thread; they are stopped while those exist.
        qAddPostRoutine([] { QRXWorkerGroup::shared().stopAndJoin(); });
        return made;
    }();
    return *group;
}

} // namespace qrx
