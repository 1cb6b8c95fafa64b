#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// A service's credential, bound to the one origin (scheme, host and port) of the service that
// issued it. The HTTP client attaches it to a request only when the request goes to that origin,
// and the origin itself must be one a client may send credentials to (HTTPS anywhere, plain HTTP
// to loopback only; see QRXServiceSettings::endpointURL). It travels either as the
// "Authorization" header field or as a query item placed first in the query, where a service's
// wire format puts the token.
class HTTPCredential
{
public:
    enum class Placement { authorizationHeader, queryItem };

    // "Authorization: Bearer <token>" for requests to the service's origin.
    static HTTPCredential bearer(const QUrl &service, const QString &token);
    // "Authorization: <scheme> <value>", the scheme as the service named it (a token type).
    static HTTPCredential authorization(const QUrl &service, const QString &scheme, const QString &value);
    // "Authorization: Basic <base64 of user:password>".
    static HTTPCredential basic(const QUrl &service, const QString &user, const QString &password);
    // The query item name=value, first in the query, both fully percent-encoded.
    static HTTPCredential queryItem(const QUrl &service, const QString &name, const QString &value);

    Placement placement() const { return m_placement; }
    // The service's origin: scheme, host and port of the URL it was made with.
    const QUrl &origin() const { return m_origin; }

    // Whether the URL is on the credential's origin and that origin may carry credentials.
    bool appliesTo(const QUrl &url) const;
    // False when the credential could break the request: a header value with CR, LF or NUL.
    bool isValid() const;

    // The "Authorization" field's value (header placement).
    QByteArray headerValue() const;
    // The URL with the credential's item in front of its query (query placement).
    QUrl addedToQuery(const QUrl &url) const;

    // The URL's origin: lower-case scheme and host, and the port (the scheme's default when none
    // is given). Empty for a URL without a host.
    static QUrl originOf(const QUrl &url);
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

private:
    HTTPCredential(Placement placement, const QUrl &service, QString name, QString value);

    Placement m_placement;
    QUrl m_origin;
    QString m_name;
    QString m_value;
};

} // namespace qrx
