#pragma once

#include "../QRXSharingExport.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVector>

namespace qrx {

// The attributes of a run of text.
struct QRXSHARING_EXPORT QRXTextAttributes
{
    QUrl link;
    bool bold = false;
    bool operator==(const QRXTextAttributes &) const = default;
};

// Text with attribute runs, as shown in the host's success messages: plain text, links and bold.
class QRXSHARING_EXPORT QRXAttributedString
{
public:
    using Attributes = QRXTextAttributes;

    struct Run
    {
        qsizetype start = 0;
        qsizetype length = 0;
        Attributes attributes;
        bool operator==(const Run &) const = default;
    };

    QRXAttributedString() = default;
    explicit QRXAttributedString(const QString &text, const Attributes &attributes = {});

    // Appends text carrying the given attributes; runs with equal attributes merge.
    QRXAttributedString &append(const QString &text, const Attributes &attributes = {});
    QRXAttributedString &append(const QRXAttributedString &other);
    QRXAttributedString &appendLink(const QString &text, const QUrl &link);

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    // The runs in order; together they cover the whole text.
    const QVector<Run> &runs() const { return m_runs; }
    // The first link anywhere in the text, or an empty URL.
    QUrl firstLink() const;

    // Rich text for Qt widgets (QLabel and friends): escaped text, <a href> for links, <b> for bold,
    // line breaks as <br>.
    QString toHtml() const;

    bool operator==(const QRXAttributedString &) const = default;

private:
    QString m_text;
    QVector<Run> m_runs;
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::QRXAttributedString)
