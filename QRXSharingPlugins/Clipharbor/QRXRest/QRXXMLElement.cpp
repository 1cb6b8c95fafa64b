#include "QRXXMLElement.h"

#include <QVariantList>
#include <QXmlStreamReader>

#include <vector>

namespace qrx {

namespace {

struct Node
{
    QString name;
    QVariantMap attributes;
    std::vector<Node> elements;
    QString text;            // the text when text is the only child
    int childCount = 0;      // elements and non-blank text runs
    bool onlyText = false;
};

// Reads the element the reader stands on, up to its end.
Node readElement(QXmlStreamReader &reader)
{
    Node node;
    node.name = reader.name().toString();
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        node.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    QString text;
    int textRuns = 0;
    bool inText = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            node.elements.push_back(readElement(reader));
            inText = false;
        } else if (token == QXmlStreamReader::Characters) {
            if (reader.isWhitespace() && !reader.isCDATA())
                continue;   // indentation between elements
            if (!inText)
                ++textRuns;
            inText = true;
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            break;
        }
    }
    node.childCount = int(node.elements.size()) + textRuns;
    node.onlyText = node.elements.empty() && textRuns == 1;
    node.text = text;
    return node;
}

QVariantMap dictionaryOf(const Node &element)
{
    QVariantMap dictionary;
    for (const Node &child : element.elements) {
        QVariant value;
        if (child.onlyText)
            value = child.text;
        else if (!child.elements.empty())
            value = dictionaryOf(child);
        else
            value = qrxXmlNullMarker();
        if (!child.attributes.isEmpty()) {
            QVariantMap withAttributes;
            if (!isQRXXmlNullMarker(value))
                withAttributes.insert(child.name, value);
            for (auto it = child.attributes.cbegin(); it != child.attributes.cend(); ++it)
                withAttributes.insert(it.key(), it.value());
            value = withAttributes;
        }
        const auto existing = dictionary.find(child.name);
        if (existing == dictionary.end()) {
            dictionary.insert(child.name, value);
        } else if (existing->typeId() == QMetaType::QVariantList) {
            QVariantList list = existing->toList();
            list.append(value);
            *existing = list;
        } else {
            *existing = QVariantList{*existing, value};
        }
    }
    return dictionary;
}

} // namespace

QVariant qrxXmlNullMarker()
{
    return QVariant::fromValue(nullptr);
}

bool isQRXXmlNullMarker(const QVariant &value)
{
    return value.typeId() == QMetaType::Nullptr;
}

std::optional<QRXXMLRoot> dictionaryFromXml(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    std::optional<Node> root;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !root)
            root = readElement(reader);
    }
    if (reader.hasError() || !root)
        return std::nullopt;
    return QRXXMLRoot{root->name, root->attributes, dictionaryOf(*root)};
}

} // namespace qrx
