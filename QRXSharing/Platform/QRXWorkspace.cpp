#include "QRXWorkspace.h"

#include "QRXGioWorkspace.h"

#include <QFileInfo>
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

QString QRXWorkspace::displayNameForFile(const QUrl &fileURL) const
{
    const QFileInfo file(fileURL.toLocalFile());
    if (file.isDir() && file.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        return file.completeBaseName();
    return file.fileName();
}

QString QRXWorkspace::normalizedIdentifier(const QString &identifier)
{
    static const QLatin1String suffix(".desktop");
    return identifier.endsWith(suffix) ? identifier.chopped(suffix.size()) : identifier;
}

} // namespace qrx
