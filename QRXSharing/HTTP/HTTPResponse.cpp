#include "HTTPResponse.h"

namespace qrx {

HTTPResponse::HTTPResponse(QUrl url, qint64 statusCode, const QList<std::pair<QByteArray, QByteArray>> &rawHeaders)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
{
    for (const auto &[rawName, rawValue] : rawHeaders) {
        const QString name = canonicalHeaderName(rawName);
        // The network layer already joins repeated fields, cookies with a line break (their
        // values may contain commas); every field is reported joined with ", " here.
        const QString value = QString::fromLatin1(rawValue).replace(QLatin1Char('\n'), QLatin1String(", "));
        auto it = m_headerFields.find(name);
        if (it == m_headerFields.end())
            m_headerFields.insert(name, value);
        else
            *it += QLatin1String(", ") + value;
    }
}

QString HTTPResponse::valueForHTTPHeaderField(const QString &name) const
{
    return m_headerFields.value(canonicalHeaderName(name.toLatin1()));
}

QString HTTPResponse::canonicalHeaderName(QByteArrayView name)
{
    QString canonical = QString::fromLatin1(name.trimmed()).toLower();
    bool wordStart = true;
    for (QChar &c : canonical) {
        if (wordStart)
            c = c.toUpper();
        wordStart = c == QLatin1Char('-');
    }
    return canonical;
}

} // namespace qrx
