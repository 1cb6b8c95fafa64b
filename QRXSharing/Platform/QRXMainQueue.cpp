/*
 * Hands work to the thread that owns the application object by posting it to that object with
 * QMetaObject::invokeMethod.
 */
#include "QRXMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qrx::QRXMainQueue {

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("QRXMainQueue::async called without an application object; the work is dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void sync(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object fn runs on the calling thread instead of being dropped as in
    // async().
    if (!app || isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace qrx::QRXMainQueue
