/*
 * Splits an FTP destination by plain text search and rebuilds it as a URL: the scheme goes first,
 * then the first slash divides host from folder.
 */
#include "FTPManagerStringAdditions.h"

#include <QDebug>

namespace qrx::FTPManagerStringAdditions {

QString stringWithoutProtocol(const QString &destination)
{
    const QLatin1String separator("://");
    const qsizetype schemeEnd = destination.indexOf(separator);
    const QString rest = schemeEnd < 0 ? destination : destination.mid(schemeEnd + separator.size());

    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    // A colon counts only before the first slash, so the one in example.org/a:b logs nothing.
    if (colon >= 0 && (slash < 0 || colon < slash))
        qInfo().noquote() << QStringLiteral("FTPManager warning: there is possibly a port included in your "
                                            "destination url. Define the port in FMServer.port instead.");
    return rest;
}

QString fmhost(const QString &destination)
{
    const QString rest = stringWithoutProtocol(destination);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    return slash < 0 ? rest : rest.left(slash);
}

std::optional<QString> fmdir(const QString &destination)
{
    const QString rest = stringWithoutProtocol(destination);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    return rest.mid(slash + 1);
}

QUrl ftpURLForPort(const QString &destination, int port)
{
    QString text = QStringLiteral("ftp://") + fmhost(destination);
    if (port != 21)
        text += QStringLiteral(":%1").arg(port);
    // fmhost and fmdir each strip the scheme, so one call here can log the port warning twice.
    const std::optional<QString> dir = fmdir(destination);
    // Slashes stay as separators, while a folder a#b becomes a%23b; unencoded, the # would start a
    // fragment.
    if (dir && !dir->isEmpty())
        text += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(*dir, "/"));
    text += QLatin1Char('/');
    // StrictMode turns malformed text into an invalid QUrl instead of repairing it.
    return QUrl(text, QUrl::StrictMode);
}

} // namespace qrx::FTPManagerStringAdditions
