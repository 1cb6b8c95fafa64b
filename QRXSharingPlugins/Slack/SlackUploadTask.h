#pragma once

#include <QNetworkReply>
#include <QPointer>
#include <QtGlobal>



namespace qrx {

// A running upload: its progress and a way to stop it. Main thread only.
class SlackUploadTask
{
public:
    explicit SlackUploadTask(QNetworkReply *reply) : m_reply(reply) {}

    // The share of the body sent so far, from 0.0 to 1.0.
    double fractionCompleted() const { return m_total > 0 ? double(m_sent) / double(m_total) : 0.0; }
    // Stops the transfer; the upload then completes with a failure.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Qt ends an upload with a report of 0 bytes of 0; that is not progress and is ignored.
    void setUploadProgress(qint64 sent, qint64 total)
    {
        if (total <= 0)
            return;
        m_sent = sent;
        m_total = total;
    }

private:
    QPointer<QNetworkReply> m_reply;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_cancelled = false;
};

} // namespace qrx
