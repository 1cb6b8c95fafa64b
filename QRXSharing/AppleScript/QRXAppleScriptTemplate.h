#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace qrx {

// The source of one kind of script, as data: its lines with placeholders, and how lines end.
// "%@" takes the next text argument, "%f" the next number (written with six decimals, as in
// 540.000000). Text that stands inside a string literal of the template is escaped on the way in.
class QRXAppleScriptTemplate
{
public:
    class Argument
    {
    public:
        // Text placed between the double quotes of a literal in the template (a path, a name).
        static Argument stringText(const QString &text);
        // Script source of our own, placed as it is (a fragment built from another template).
        static Argument script(const QString &source);
        static Argument number(double value);

    private:
        friend class QRXAppleScriptTemplate;
        enum class Kind { StringText, Script, Number };
        Kind m_kind = Kind::Script;
        QString m_text;
        double m_number = 0;
    };

    enum class LineEnds {
        AfterEveryLine,   // the line end follows each line, the last one included
        BetweenLines,     // the line end separates lines; none after the last
    };

    QRXAppleScriptTemplate(std::initializer_list<const char *> lines, const char *lineEnd,
                           LineEnds lineEnds = LineEnds::AfterEveryLine);

    // The script with the arguments in place of the placeholders, in order. A placeholder without
    // an argument of its kind is left empty.
    QString fill(const QList<Argument> &arguments = {}) const;

    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    QString m_lineEnd;
    LineEnds m_lineEnds;
};

} // namespace qrx
