/*
 * Reads text settings with built-in fallbacks and decides which URLs may be used as endpoints. The
 * text form of endpointURL parses and then defers to the QUrl form, so both apply the same checks.
 */
#include "QRXServiceSettings.h"

#include "Platform/QRXUserDefaults.h"

#include <QHostAddress>

namespace qrx {

QString QRXServiceSettings::setting(const char *key, const char *fallback)
{
    const QString value = QRXUserDefaults::standardUserDefaults().stringForKey(QLatin1String(key));
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString QRXServiceSettings::baseURL(const char *key, const char *fallback)
{
    QString value = setting(key, fallback);
    // Removes every trailing slash, from the fallback too: "/v2//" becomes "/v2".
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

std::optional<QUrl> QRXServiceSettings::endpointURL(const QString &text)
{
    // Strict parsing makes malformed text an invalid URL, which is then refused, where tolerant
    // parsing would try to repair it.
    return endpointURL(QUrl(text, QUrl::StrictMode));
}

std::optional<QUrl> QRXServiceSettings::endpointURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http")) {
        const QHostAddress address(url.host());
        // QHostAddress parses literal addresses and resolves no names, so "localhost" needs its
        // own comparison.
        if (address.isLoopback() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return url;
    }
    return std::nullopt;
}

} // namespace qrx
