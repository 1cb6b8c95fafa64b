/*
 * Builds a service credential through named factories that share one private constructor, which
 * reduces the service URL to its origin. The result is rendered either as an Authorization value
 * or as a query item. The two rendering methods check neither the target nor the characters, so
 * appliesTo() and isValid() have to be asked first.
 */
#include "HTTPCredential.h"

#include "HTTPHeaderField.h"

#include <QRXSharing/QRXServiceSettings.h>

namespace qrx {

HTTPCredential::HTTPCredential(Placement placement, const QUrl &service, QString name, QString value)
    : m_placement(placement)
    , m_origin(originOf(service))
    , m_name(std::move(name))
    , m_value(std::move(value))
{
}

HTTPCredential HTTPCredential::bearer(const QUrl &service, const QString &token)
{
    return HTTPCredential(Placement::authorizationHeader, service, QStringLiteral("Bearer"), token);
}

HTTPCredential HTTPCredential::authorization(const QUrl &service, const QString &scheme, const QString &value)
{
    return HTTPCredential(Placement::authorizationHeader, service, scheme, value);
}

HTTPCredential HTTPCredential::basic(const QUrl &service, const QString &user, const QString &password)
{
    // The pair is encoded as UTF-8 before Base64, so names outside Latin-1 survive: user a with
    // password b gives a:b and then YTpi.
    const QByteArray pair = (user + QLatin1Char(':') + password).toUtf8();
    return HTTPCredential(Placement::authorizationHeader, service, QStringLiteral("Basic"),
                          QString::fromLatin1(pair.toBase64()));
}

HTTPCredential HTTPCredential::queryItem(const QUrl &service, const QString &name, const QString &value)
{
    return HTTPCredential(Placement::queryItem, service, name, value);
}

QUrl HTTPCredential::originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host().toLower());
    origin.setPort(url.port(defaultPort));
    return origin;
}

bool HTTPCredential::isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QUrl first = originOf(a);
    // Two URLs without a host both reduce to an empty origin; this test keeps them from counting
    // as the same one.
    return !first.isEmpty() && first == originOf(b);
}

bool HTTPCredential::appliesTo(const QUrl &url) const
{
    return !m_origin.isEmpty() && isSameOrigin(m_origin, url) && QRXServiceSettings::endpointURL(m_origin).has_value();
}

bool HTTPCredential::isValid() const
{
    if (m_placement == Placement::queryItem)
        return !m_name.isEmpty() && HTTPHeaderField::isValidValue(m_name) && HTTPHeaderField::isValidValue(m_value);
    return HTTPHeaderField::isValidValue(m_name) && HTTPHeaderField::isValidValue(m_value);
}

QByteArray HTTPCredential::headerValue() const
{
    return m_name.toUtf8() + ' ' + m_value.toUtf8();
}

QUrl HTTPCredential::addedToQuery(const QUrl &url) const
{
    QByteArray query = QUrl::toPercentEncoding(m_name) + '=' + QUrl::toPercentEncoding(m_value);
    const QString rest = url.query(QUrl::FullyEncoded);
    // The old query is appended still encoded, so its escapes are not encoded twice: item t=x y
    // before b=%26 gives t=x%20y&b=%26.
    if (!rest.isEmpty())
        query += '&' + rest.toLatin1();
    QUrl result = url;
    result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return result;
}

} // namespace qrx
