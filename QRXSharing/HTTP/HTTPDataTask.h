#pragma once

#include <QMutex>

#include <functional>

namespace qrx {

// One request sent by an HTTPClient. The client keeps the most recent one as its current task;
// users cancel a request through it.
class HTTPDataTask
{
public:
    // The values follow the platform's task states.
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };

    State state() const;

    // Cancels the request (from any thread). It then completes with the transport's cancellation
    // error. Does nothing once the task is canceling or completed.
    void cancel();

    // The share of the body sent so far, from 0.0 to 1.0.
    double fractionCompleted() const;

private:
    friend class HTTPClient;
    HTTPDataTask() = default;

    // These are called by the client's transports. `abort` stops the running transfer from any
    // thread (called under the task's lock, it must not wait for the transfer); attach() answers
    // false when the task was cancelled before it started.
    bool attach(std::function<void()> abort);
    void setUploadProgress(qint64 sent, qint64 total);
    bool wasCancelled() const;
    void complete();

    mutable QMutex m_mutex;
    State m_state = State::running;
    bool m_cancelled = false;
    std::function<void()> m_abort;
    qint64 m_bytesSent = 0;
    qint64 m_bytesTotal = 0;
};

} // namespace qrx
