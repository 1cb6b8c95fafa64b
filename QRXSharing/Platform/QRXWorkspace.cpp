#include "QRXWorkspace.h"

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
