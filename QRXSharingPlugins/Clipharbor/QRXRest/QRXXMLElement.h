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

// Parses a document; none when it is not well-formed XML.
std::optional<QRXXMLRoot> dictionaryFromXml(const QByteArray &document);

} // namespace qrx
