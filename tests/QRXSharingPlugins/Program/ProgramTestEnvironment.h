#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qrx::test::program {

// The process's private desktop: home, data and config folders, an applications folder of the
// user and one of the system (nothing else installed), set before GIO first looks.
QString userApplications();
QString systemApplications();
// Writes a desktop entry "<name>.desktop" into the folder; its URL.
QUrl writeDesktopEntry(const QString &folder, const QString &name, const QByteArray &mimeTypes,
                       const QByteArray &exec = "true");
// An application bundle "<name>.app" declaring the extensions.
QUrl writeBundle(const QString &folder, const QString &name, const QStringList &extensions);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace qrx::test::program
