/*
 * Turns raw header data into a status and a map of fields with one spelling per name. The
 * constructor and the lookup both pass names through canonicalHeaderName(), which is what makes
 * letter case irrelevant. The two line parsers are static and keep nothing, so their caller
 * gathers the results.
 */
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
        // "Set-Cookie" holding a=1 and b=2 on two lines, followed by "set-cookie" holding c=3,
        // ends up as one entry "a=1, b=2, c=3".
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
        // Everything was lowered first, so only the first letter and those after a dash are
        // raised: "content-TYPE" becomes "Content-Type".
        wordStart = c == QLatin1Char('-');
    }
    return canonical;
}

std::optional<qint64> HTTPResponse::statusOfStatusLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.trimmed();
    if (!trimmed.startsWith("HTTP/"))
        return std::nullopt;
    const qsizetype space = trimmed.indexOf(' ');
    if (space < 0)
        return 0;
    // The status is three digits, then the reason after a space, or nothing.
    const QByteArrayView rest = trimmed.sliced(space + 1);
    // The size tests come first because rest[3] exists only when there are more than three
    // characters.
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\t'))
        return 0;
    qint64 status = 0;
    for (const char digit : rest.first(3)) {
        if (digit < '0' || digit > '9')
            return 0;
        // For "307" the status grows from 3 to 30 to 307.
        status = status * 10 + (digit - '0');
    }
    return status;
}

std::optional<std::pair<QByteArray, QByteArray>> HTTPResponse::fieldFromHeaderLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.trimmed();
    const qsizetype colon = trimmed.indexOf(':');
    // Covers a missing colon (-1), as in the blank line that ends a header, and an empty name (0).
    if (colon <= 0)
        return std::nullopt;
    // Only the first colon splits, so "Host: a:80" gives "Host" and "a:80". Both are copied
    // because the views point into the caller's line.
    return std::pair{trimmed.first(colon).trimmed().toByteArray(), trimmed.sliced(colon + 1).trimmed().toByteArray()};
}

} // namespace qrx
