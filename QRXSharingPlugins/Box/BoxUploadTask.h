#pragma once

#include <QMutex>
#include <QPointer>

class QNetworkReply;

namespace qrx {

// A running upload: its sent fraction, and a way to cancel it from the main thread.
class BoxUploadTask
{
public:
    void cancel();
    bool isCancelled() const;
    // The share of the body sent so far, from 0 to 1.
    double fractionCompleted() const;

    // Used by the client on the main thread.
    void attach(QNetworkReply *reply);
    void setProgress(qint64 sent, qint64 total);

private:
    mutable QMutex m_mutex;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
    qint64 m_sent = 0;
    qint64 m_total = 0;
};

} // namespace qrx
