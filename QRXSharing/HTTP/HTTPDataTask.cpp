/*
 * Holds one request's state, progress and stop hook behind a mutex, so that the thread that
 * cancels and the thread that transfers can share them. A transport hands over its hook through
 * attach(), reports through setUploadProgress() and ends with complete().
 */
#include "HTTPDataTask.h"

namespace qrx {

HTTPDataTask::State HTTPDataTask::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

void HTTPDataTask::cancel()
{
    QMutexLocker locker(&m_mutex);
    if (m_state != State::running && m_state != State::suspended)
        return;
    m_state = State::canceling;
    m_cancelled = true;
    // The transports only start stopping here: the completion never runs inside cancel().
    if (m_abort)
        m_abort();
}

double HTTPDataTask::fractionCompleted() const
{
    QMutexLocker locker(&m_mutex);
    // Guards the division: without a known total the share is 0.0 until complete() and 1.0 after
    // it. With 50 of 200 bytes sent the result is 0.25.
    if (m_bytesTotal <= 0)
        return m_state == State::completed ? 1.0 : 0.0;
    return double(m_bytesSent) / double(m_bytesTotal);
}

bool HTTPDataTask::attach(std::function<void()> abort)
{
    QMutexLocker locker(&m_mutex);
    // A cancel() that came before this found no hook to call, so the false answer is what keeps
    // the transfer from starting.
    if (m_cancelled)
        return false;
    m_abort = std::move(abort);
    return true;
}

void HTTPDataTask::setUploadProgress(qint64 sent, qint64 total)
{
    QMutexLocker locker(&m_mutex);
    m_bytesSent = sent;
    m_bytesTotal = total;
}

bool HTTPDataTask::wasCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

void HTTPDataTask::complete()
{
    QMutexLocker locker(&m_mutex);
    m_state = State::completed;
    m_abort = nullptr;
}

} // namespace qrx
