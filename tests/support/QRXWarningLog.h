#pragma once

#include <QStringList>
#include <QtGlobal>

namespace qrx::test {

// The warnings logged (qWarning) while it is alive, on any thread; one at a time per process.
class QRXWarningLog
{
public:
    QRXWarningLog();
    ~QRXWarningLog();
    QRXWarningLog(const QRXWarningLog &) = delete;
    QRXWarningLog &operator=(const QRXWarningLog &) = delete;

    QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous;
};

} // namespace qrx::test
