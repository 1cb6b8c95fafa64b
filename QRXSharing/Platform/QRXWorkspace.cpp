#include "QRXWorkspace.h"

#include "QRXFileName.h"

#include <QFileInfo>

// The process-wide instance (shared(), setShared()) is kept in QRXDesktopModule.cpp: this file is
// built into the desktop module as well, under the workspace on GIO.

namespace qrx {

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
    const QString path = fileURL.toLocalFile();
    const QFileInfo file(path);   // for the name's parts; the item is looked at by its bytes
    const std::optional<QRXFileName::Status> status = QRXFileName::status(path);
    if (status && status->isDirectory && file.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0)
        return QRXFileName::displayName(file.completeBaseName());
    return QRXFileName::displayName(file.fileName());
}

QString QRXWorkspace::normalizedIdentifier(const QString &identifier)
{
    static const QLatin1String suffix(".desktop");
    return identifier.endsWith(suffix) ? identifier.chopped(suffix.size()) : identifier;
}

} // namespace qrx
