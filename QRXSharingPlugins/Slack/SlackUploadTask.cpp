/*
 * Cancels an upload, setting the flag before abort() makes the reply finish.
 */
#include "SlackUploadTask.h"

#include <QNetworkReply>

namespace qrx {

void SlackUploadTask::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

} // namespace qrx
