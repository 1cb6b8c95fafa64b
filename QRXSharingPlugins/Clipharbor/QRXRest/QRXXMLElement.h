#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The null marker: the value of an element with neither text, children nor attributes.
QVariant qrxXmlNullMarker();
bool isQRXXmlNullMarker(const QVariant &value);

// What a reply may be: larger documents, or elements nested deeper, are not read.
inline constexpr qsizetype QRXXMLMaxDocumentBytes = 16 * 1024 * 1024;
inline constexpr int QRXXMLMaxDepth = 64;

// One parsed XML document's root element, turned into nested dictionaries.
struct QRXXMLRoot
{
    QString name;
    QVariantMap attributes;
    // dictionaryFromXml of the root: each child element under its name (text, dictionary, null
    // marker; repeated names become lists; attributes merged in). The root's own attributes are
    // not part of it.
    QVariantMap dictionary;
};

// Parses a document of any bytes. Malformed markup is repaired first: a stray "&" or "<" reads as
// that character, unclosed or mismatched elements are closed, and a document whose bytes are
// UTF-8 reads as UTF-8 whatever its declaration names. None when nothing with a root element can
// be read, or the document is larger than QRXXMLMaxDocumentBytes or nested deeper than
// QRXXMLMaxDepth.
std::optional<QRXXMLRoot> dictionaryFromXml(const QByteArray &document);

// The repair's first step on text in an ASCII-compatible encoding: every "&" that starts no
// character reference or predefined entity becomes "&amp;", every "<" that starts no markup
// "&lt;". Comments, CDATA sections and processing instructions are left as they are.
QByteArray escapeStrayMarkupCharacters(const QByteArray &document);

} // namespace qrx
