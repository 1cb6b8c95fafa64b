#include "QRXTestEnvironment.h"

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace qrx::test {

namespace {
QString g_root;
}

QRXTestEnvironment::QRXTestEnvironment()
{
    g_root = m_root.path();
    QRXUserDefaults::standardUserDefaults().setFilePath(g_root + QStringLiteral("/UserDefaults.plist"));
}

QRXTestEnvironment::~QRXTestEnvironment()
{
    g_root.clear();
}

QString QRXTestEnvironment::temporaryRoot()
{
    return g_root;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace qrx::test
