/*
 * Builds script source from lines of text and typed arguments. The constructor keeps the lines,
 * the Argument factories tag each value with its kind, and fill joins the lines, then walks them
 * once, checking each placeholder against the next argument's kind.
 */
#include "QRXAppleScriptTemplate.h"

#include "QRXAppleScriptString.h"

#include <QtDebug>

namespace qrx {

QRXAppleScriptTemplate::Argument QRXAppleScriptTemplate::Argument::stringText(const QString &text)
{
    Argument argument;
    argument.m_kind = Kind::StringText;
    argument.m_text = text;
    return argument;
}

QRXAppleScriptTemplate::Argument QRXAppleScriptTemplate::Argument::script(const QString &source)
{
    Argument argument;
    argument.m_kind = Kind::Script;
    argument.m_text = source;
    return argument;
}

QRXAppleScriptTemplate::Argument QRXAppleScriptTemplate::Argument::number(double value)
{
    Argument argument;
    argument.m_kind = Kind::Number;
    argument.m_number = value;
    return argument;
}

QRXAppleScriptTemplate::QRXAppleScriptTemplate(std::initializer_list<const char *> lines, const char *lineEnd,
                                               LineEnds lineEnds)
    : m_lineEnd(QString::fromUtf8(lineEnd))
    , m_lineEnds(lineEnds)
{
    for (const char *line : lines)
        m_lines << QString::fromUtf8(line);
}

QString QRXAppleScriptTemplate::fill(const QList<Argument> &arguments) const
{
    QString format;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        format += m_lines.at(i);
        if (m_lineEnds == LineEnds::AfterEveryLine || i + 1 < m_lines.size())
            format += m_lineEnd;
    }

    // Arguments go into the result and are not scanned again, so a "%@" inside a file path stays
    // plain text.
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        const QChar kind = i + 1 < format.size() ? format.at(i + 1) : QChar();
        // A percent sign before anything but @ or f, or at the very end, is copied as it is; "%%"
        // therefore stays two characters.
        if (c != QLatin1Char('%') || (kind != QLatin1Char('@') && kind != QLatin1Char('f'))) {
            result += c;
            continue;
        }
        ++i;
        if (next >= arguments.size()) {
            qWarning("QRXAppleScriptTemplate: a placeholder has no argument");
            continue;
        }
        // The argument is used up even when its kind is wrong, so the placeholders after it still
        // get their own.
        const Argument &argument = arguments.at(next++);
        const bool wantsNumber = kind == QLatin1Char('f');
        if (wantsNumber != (argument.m_kind == Argument::Kind::Number)) {
            qWarning("QRXAppleScriptTemplate: an argument of the wrong kind for its placeholder");
            continue;
        }
        switch (argument.m_kind) {
        case Argument::Kind::StringText:
            result += QRXAppleScriptString::escaped(argument.m_text);
            break;
        case Argument::Kind::Script:
            result += argument.m_text;
            break;
        case Argument::Kind::Number:
            // QString::number ignores the user's locale, so the decimal separator is a point: 540
            // gives 540.000000.
            result += QString::number(argument.m_number, 'f', 6);
            break;
        }
    }
    return result;
}

} // namespace qrx
