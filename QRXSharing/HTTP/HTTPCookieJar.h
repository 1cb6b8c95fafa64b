#pragma once

#include <QNetworkCookieJar>
#include <QRecursiveMutex>

class QNetworkAccessManager;

namespace qrx {

// The process's one cookie jar, shared by every network manager that HTTP clients send through,
// on any thread: a cookie set by one answer is sent with later requests to the same site. Every
// access is serialised by a lock, since managers on different threads read and write it.
class HTTPCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static HTTPCookieJar *shared();

    // Makes `manager` use the shared jar (the manager does not take ownership).
    static void attach(QNetworkAccessManager *manager);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

    // Removes every cookie.
    void clear();

private:
    using QNetworkCookieJar::QNetworkCookieJar;

    mutable QRecursiveMutex m_mutex;
};

} // namespace qrx
