#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QString>

// Marks a string literal that must never be localised: endpoint addresses, keys, identifiers,
// file names. It has no other effect.
#define NEVER_TRANSLATE(x) x

namespace qrx {

// One output's string table ("Plugin-<Name>"): the English text is the key. Used as
//     static constexpr QRXStringTable tr{"Plugin-FileSystem"};
//     tr("Invalid Profile")
class QRXStringTable
{
public:
    constexpr explicit QRXStringTable(const char *context) : m_context(context) {}

    QString operator()(const char *text) const { return QCoreApplication::translate(m_context, text); }
    const char *context() const { return m_context; }

private:
    const char *m_context;
};

// An image resource of the framework, by name ("Output-FileSystem"); a null image when there is none.
QImage imageResource(const QString &name);

} // namespace qrx
