#include "HTTPDataTask.h"

#include <QNetworkReply>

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
    // Posted, so that the completion never runs inside cancel(). The reply is deleted only after
    // the task has completed, which needs this lock, so it is alive while the event is posted.
    if (QNetworkReply *reply = m_reply.data()) {
        QPointer<QNetworkReply> guard(reply);
        QMetaObject::invokeMethod(reply, [guard] {
            if (guard)
                guard->abort();
        }, Qt::QueuedConnection);
    }
}

double HTTPDataTask::fractionCompleted() const
{
    QMutexLocker locker(&m_mutex);
    if (m_bytesTotal <= 0)
        return m_state == State::completed ? 1.0 : 0.0;
    return double(m_bytesSent) / double(m_bytesTotal);
}

bool HTTPDataTask::attach(QNetworkReply *reply)
{
    QMutexLocker locker(&m_mutex);
    if (m_cancelled)
        return false;
    m_reply = reply;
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
    m_reply = nullptr;
}

} // namespace qrx
