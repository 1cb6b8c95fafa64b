/*
 * Extends a URL's path and leaves its query and fragment alone; working on the percent-encoded
 * path keeps escapes already in the base.
 */
#include "PanoptoURLs.h"


namespace qrx {

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QUrl panoptoJoinPath(const QUrl &url, const QString &path)
{
    QUrl joined = url;
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    joined.setPath(withoutTrailingSlash(url.path(QUrl::FullyEncoded)) + QLatin1Char('/') + relative,
                   QUrl::TolerantMode);
    return joined;
}

QUrl panoptoAppendComponent(const QUrl &url, const QString &component)
{
    QUrl joined = url;
    // Strict because everything is encoded by now: "a/b" appended to "/x/" gives "/x/a%2Fb".
    joined.setPath(withoutTrailingSlash(url.path(QUrl::FullyEncoded)) + QLatin1Char('/')
                       + QString::fromLatin1(QUrl::toPercentEncoding(component)),
                   QUrl::StrictMode);
    return joined;
}

} // namespace qrx
