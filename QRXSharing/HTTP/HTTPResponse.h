#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace qrx {

// An HTTP answer: its status code and header fields.
class HTTPResponse
{
public:
    HTTPResponse() = default;
    // Raw header pairs as they arrived; repeated fields are joined (see allHeaderFields()).
    HTTPResponse(QUrl url, qint64 statusCode, const QList<std::pair<QByteArray, QByteArray>> &rawHeaders);

    const QUrl &url() const { return m_url; }
    qint64 statusCode() const { return m_statusCode; }

    // Field name to value. Names are canonical: each dash-separated word starts with an upper-case
    // letter and continues in lower case ("Etag", "Set-Cookie", "Content-Type"). Fields that
    // arrive more than once (in any letter case) are joined with ", " in arrival order.
    const QMap<QString, QString> &allHeaderFields() const { return m_headerFields; }
    // The value of a field, looked up without regard to letter case; empty when absent.
    QString valueForHTTPHeaderField(const QString &name) const;

    static QString canonicalHeaderName(QByteArrayView name);

    // One line of an answer's header as it arrives (with its line end or not). A status line
    // ("HTTP/1.1 200 OK") starts a new answer: its status, 0 when it names none that can be read
    // (anything but three digits followed by the end or a space: "HTTP/1.1 307x"). Any other line
    // carries a field: (name, value), both trimmed; none without a name before its colon.
    static std::optional<qint64> statusOfStatusLine(QByteArrayView line);
    static std::optional<std::pair<QByteArray, QByteArray>> fieldFromHeaderLine(QByteArrayView line);

private:
    QUrl m_url;
    qint64 m_statusCode = 0;
    QMap<QString, QString> m_headerFields;
};

} // namespace qrx
