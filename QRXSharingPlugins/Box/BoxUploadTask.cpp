/*
 * Tracks one network upload behind a mutex, so its progress and cancelled flag stay consistent
 * across threads.
 */
#include "BoxUploadTask.h"

#include <QNetworkReply>

namespace qrx {

void BoxUploadTask::cancel()
{
    QPointer<QNetworkReply> reply;
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        reply = m_reply;
    }
    // Called with the mutex released: abort() emits finished() synchronously, and a slot that
    // calls back into this task would otherwise deadlock on the non-recursive mutex.
    if (reply)
        reply->abort();
}

bool BoxUploadTask::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

double BoxUploadTask::fractionCompleted() const
{
    QMutexLocker lock(&m_mutex);
    if (m_total <= 0)
        return 0.0;
    return double(m_sent) / double(m_total);
}

void BoxUploadTask::attach(QNetworkReply *reply)
{
    QMutexLocker lock(&m_mutex);
    m_reply = reply;
}

void BoxUploadTask::setProgress(qint64 sent, qint64 total)
{
    if (total <= 0)
        return;   // Qt ends an upload with a report of 0 bytes of 0; that is not progress
    QMutexLocker lock(&m_mutex);
    m_sent = sent;
    m_total = total;
}

} // namespace qrx
