/*
 * Builds text piece by piece beside a list of runs that cover it without gaps or overlaps, and
 * renders those runs as HTML. Each way of adding text ends in the first append().
 */
#include "QRXAttributedString.h"

namespace qrx {

QRXAttributedString::QRXAttributedString(const QString &text, const Attributes &attributes)
{
    append(text, attributes);
}

QRXAttributedString &QRXAttributedString::append(const QString &text, const Attributes &attributes)
{
    // Empty text adds no run, so append() never creates one of length 0.
    if (text.isEmpty())
        return *this;
    // A new run starts at the old end of the text, so m_text may grow only afterwards: "ab" plain,
    // then "cd" bold, gives runs (0, 2) and (2, 2).
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().length += text.size();
    else
        m_runs.append(Run{m_text.size(), text.size(), attributes});
    m_text += text;
    return *this;
}

QRXAttributedString &QRXAttributedString::append(const QRXAttributedString &other)
{
    for (const Run &run : other.m_runs)
        append(other.m_text.mid(run.start, run.length), run.attributes);
    return *this;
}

QRXAttributedString &QRXAttributedString::appendLink(const QString &text, const QUrl &link)
{
    return append(text, Attributes{link, false});
}

QUrl QRXAttributedString::firstLink() const
{
    for (const Run &run : m_runs) {
        if (!run.attributes.link.isEmpty())
            return run.attributes.link;
    }
    return {};
}

QString QRXAttributedString::toHtml() const
{
    QString html;
    for (const Run &run : m_runs) {
        QString piece = m_text.mid(run.start, run.length).toHtmlEscaped();
        // Follows the escaping, which would otherwise turn the inserted tags into visible text.
        piece.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (run.attributes.bold)
            piece = QLatin1String("<b>") + piece + QLatin1String("</b>");
        if (!run.attributes.link.isEmpty()) {
            const QString href = QString::fromUtf8(run.attributes.link.toEncoded()).toHtmlEscaped();
            piece = QLatin1String("<a href=\"") + href + QLatin1String("\">") + piece + QLatin1String("</a>");
        }
        html += piece;
    }
    return html;
}

} // namespace qrx
