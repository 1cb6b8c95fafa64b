/*
 * Collects warnings by swapping in a Qt message handler for the object's lifetime.
 */
#include "QRXWarningLog.h"

#include <QMutex>

namespace qrx::test {

namespace {

QMutex s_mutex;
QRXWarningLog *s_current = nullptr;

} // namespace

QRXWarningLog::QRXWarningLog()
{
    QMutexLocker lock(&s_mutex);
    s_current = this;
    m_previous = qInstallMessageHandler(&QRXWarningLog::handle);
}

QRXWarningLog::~QRXWarningLog()
{
    QMutexLocker lock(&s_mutex);
    // A thread already waiting in handle() gets the lock afterwards and finds s_current null.
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void QRXWarningLog::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&s_mutex);
    // Other message types are dropped, not passed to the previous handler.
    if (type == QtWarningMsg && s_current)
        s_current->messages.append(message);
}

} // namespace qrx::test
