#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qrx {

// The owner of worker threads that each run one piece of work (a transfer): it starts them, and
// when it goes (or stopAndJoin() is called) it asks each running piece to stop and waits for its
// thread, so no worker outlives what it works on. Finished threads are joined as new ones start.
//
// A group destroyed on one of its own workers (the last owner of what owns the group let go there)
// cannot wait for that thread: it lets it finish by itself.
//
// shared() is the process's group, for work that belongs to no object of longer life: it is stopped
// and joined when the application object goes, before Qt takes its globals down.
class QRXWorkerGroup
{
public:
    QRXWorkerGroup();
    ~QRXWorkerGroup();

    QRXWorkerGroup(const QRXWorkerGroup &) = delete;
    QRXWorkerGroup &operator=(const QRXWorkerGroup &) = delete;

    // Runs `work` on a new thread. `stop` is called (on the thread that stops the group) while the
    // work still runs; it must make the work end soon and must not wait for it.
    void start(std::function<void()> work, std::function<void()> stop);

    // Stops every running piece of work and waits for all threads. Later start()s run again.
    void stopAndJoin();

    static QRXWorkerGroup &shared();

private:
    struct Worker;
    void joinFinished();

    std::mutex m_mutex;
    std::list<std::shared_ptr<Worker>> m_workers;
};

} // namespace qrx
