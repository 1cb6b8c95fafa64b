#include "HTTPCookieJar.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>

namespace qrx {

HTTPCookieJar *HTTPCookieJar::shared()
{
    // Never destroyed: managers on any thread may still hold it while the process winds down.
    static HTTPCookieJar *const jar = new HTTPCookieJar;
    return jar;
}

void HTTPCookieJar::attach(QNetworkAccessManager *manager)
{
    HTTPCookieJar *jar = shared();
    manager->setCookieJar(jar);
    jar->setParent(nullptr);   // setCookieJar() adopts a jar of its own thread; this one is shared
}

QList<QNetworkCookie> HTTPCookieJar::cookiesForUrl(const QUrl &url) const
{
    QMutexLocker locker(&m_mutex);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool HTTPCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QMutexLocker locker(&m_mutex);
    return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
}

bool HTTPCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    QMutexLocker locker(&m_mutex);
    return QNetworkCookieJar::insertCookie(cookie);
}

bool HTTPCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    QMutexLocker locker(&m_mutex);
    return QNetworkCookieJar::updateCookie(cookie);
}

bool HTTPCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    QMutexLocker locker(&m_mutex);
    return QNetworkCookieJar::deleteCookie(cookie);
}

void HTTPCookieJar::clear()
{
    QMutexLocker locker(&m_mutex);
    setAllCookies({});
}

} // namespace qrx
