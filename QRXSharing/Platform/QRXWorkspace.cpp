#include "QRXWorkspace.h"

#include "QRXGioWorkspace.h"

#include <QMutex>

namespace qrx {

namespace {
QMutex g_workspaceMutex;
std::shared_ptr<QRXWorkspace> g_workspace;
} // namespace

std::shared_ptr<QRXWorkspace> QRXWorkspace::shared()
{
    QMutexLocker lock(&g_workspaceMutex);
    if (!g_workspace)
        g_workspace = std::make_shared<QRXGioWorkspace>();
    return g_workspace;
}

void QRXWorkspace::setShared(std::shared_ptr<QRXWorkspace> workspace)
{
    QMutexLocker lock(&g_workspaceMutex);
    g_workspace = std::move(workspace);
}

QUrl QRXWorkspace::urlForApplication(const QString &identifier) const
{
    const QList<QUrl> urls = urlsForApplication(identifier);
    return urls.isEmpty() ? QUrl() : urls.first();
}

bool QRXWorkspace::isApplicationRunning(const QString &identifier) const
{
    return runningApplicationIdentifiers().contains(normalizedIdentifier(identifier));
}

QString QRXWorkspace::normalizedIdentifier(const QString &identifier)
{
    static const QLatin1String suffix(".desktop");
    return identifier.endsWith(suffix) ? identifier.chopped(suffix.size()) : identifier;
}

} // namespace qrx
