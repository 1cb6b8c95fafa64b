#include "HTTPSession.h"

#include "HTTPCookieJar.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPointer>

namespace qrx::HTTPSession {

QNetworkAccessManager *shared()
{
    static QMutex mutex;
    static QPointer<QNetworkAccessManager> manager;
    QMutexLocker locker(&mutex);
    QCoreApplication *app = QCoreApplication::instance();
    if (!manager && app) {
        auto *created = new QNetworkAccessManager;
        HTTPCookieJar::attach(created);
        if (created->thread() != app->thread())
            created->moveToThread(app->thread());
        created->setParent(app);
        manager = created;
        // Gone before the application object starts to go: its network threads still close
        // their connections, and that needs the application.
        qAddPostRoutine([] { delete manager.data(); });
    }
    return manager;
}

} // namespace qrx::HTTPSession
