#include "QRXXMLElement.h"

#include <QStringDecoder>
#include <QVariantList>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

namespace qrx {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Whether a "<" followed by this byte opens markup: a start or end tag, a comment, a declaration,
// a CDATA section or a processing instruction. Names may start with any non-ASCII character.
bool opensMarkup(char next)
{
    return isAsciiLetter(next) || next == '_' || next == ':' || next == '/' || next == '!' || next == '?'
        || static_cast<unsigned char>(next) >= 0x80;
}

// The length of the reference that starts with the "&" at `at`, or 0 when there is none a reader
// understands without a DTD ("&amp;", "&#38;", "&#x26;" and the other predefined names).
qsizetype referenceLength(const QByteArray &text, qsizetype at)
{
    const qsizetype size = text.size();
    qsizetype i = at + 1;
    if (i < size && text[i] == '#') {
        ++i;
        const bool hex = i < size && text[i] == 'x';
        if (hex)
            ++i;
        const qsizetype digits = i;
        while (i < size && isDigit(text[i], hex))
            ++i;
        return i > digits && i < size && text[i] == ';' ? i + 1 - at : 0;
    }
    const qsizetype name = i;
    while (i < size && isAsciiLetter(text[i]))
        ++i;
    if (i >= size || text[i] != ';')
        return 0;
    const QByteArrayView word(text.constData() + name, i - name);
    const bool predefined = word == "amp" || word == "lt" || word == "gt" || word == "quot" || word == "apos";
    return predefined ? i + 1 - at : 0;
}

// Sections whose content is copied as it stands, by their opening and closing text.
struct Verbatim
{
    QByteArrayView open;
    QByteArrayView close;
};
constexpr Verbatim kVerbatim[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

bool looksAsciiCompatible(const QByteArray &bytes)
{
    // UTF-16 and UTF-32 documents start with a byte-order mark or have a zero byte in their first
    // character; they are left to the parser's own detection.
    const QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 4));
    return !head.startsWith("\xfe\xff") && !head.startsWith("\xff\xfe") && !head.contains('\0');
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

struct FreeDocument
{
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
struct FreeContext
{
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
using Document = std::unique_ptr<xmlDoc, FreeDocument>;

Document parse(const QByteArray &bytes)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    const QByteArray text = looksAsciiCompatible(bytes) ? escapeStrayMarkupCharacters(bytes) : bytes;
    // Recovering, without the network, without messages on standard error, and without a DTD's
    // entities (none are loaded or substituted).
    int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    const char *encoding = nullptr;
    if (isValidUtf8(text)) {
        // The service declares utf-16 over UTF-8 bytes.
        options |= XML_PARSE_IGNORE_ENC;
        encoding = "UTF-8";
    }
    const std::unique_ptr<xmlParserCtxt, FreeContext> context(xmlNewParserCtxt());
    if (!context)
        return nullptr;
    return Document(xmlCtxtReadMemory(context.get(), text.constData(), int(text.size()), nullptr, encoding, options));
}

QString utf8(const xmlChar *text)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

QVariantMap attributesOf(const xmlNode *element)
{
    QVariantMap attributes;
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        QString name = utf8(attribute->name);
        if (attribute->ns && attribute->ns->prefix)
            name = utf8(attribute->ns->prefix) + QLatin1Char(':') + name;
        xmlChar *value = xmlNodeListGetString(element->doc, attribute->children, 1);
        attributes.insert(name, value ? utf8(value) : QString());
        xmlFree(value);
    }
    return attributes;
}

// dictionaryFromXml of an element at `depth` (the root is at 1); none past the depth bound.
std::optional<QVariantMap> dictionaryOf(const xmlNode *element, int depth)
{
    QVariantMap dictionary;
    for (const xmlNode *child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;   // text between elements, comments
        if (depth + 1 > QRXXMLMaxDepth)
            return std::nullopt;
        const xmlNode *only = child->children && !child->children->next ? child->children : nullptr;
        QVariant value;
        if (only && only->type == XML_TEXT_NODE) {
            value = utf8(only->content);   // white space included
        } else if (child->children) {
            std::optional<QVariantMap> nested = dictionaryOf(child, depth + 1);
            if (!nested)
                return std::nullopt;
            value = *nested;
        } else {
            value = qrxXmlNullMarker();
        }
        const QString name = utf8(child->name);
        const QVariantMap attributes = attributesOf(child);
        if (!attributes.isEmpty()) {
            QVariantMap withAttributes;
            if (!isQRXXmlNullMarker(value))
                withAttributes.insert(name, value);
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                withAttributes.insert(it.key(), it.value());
            value = withAttributes;
        }
        const auto existing = dictionary.find(name);
        if (existing == dictionary.end()) {
            dictionary.insert(name, value);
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

QByteArray escapeStrayMarkupCharacters(const QByteArray &document)
{
    QByteArray repaired;
    repaired.reserve(document.size());
    const qsizetype size = document.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = document[i];
        if (c == '<') {
            const QByteArrayView rest = QByteArrayView(document).sliced(i);
            const Verbatim *section = nullptr;
            for (const Verbatim &candidate : kVerbatim) {
                if (rest.startsWith(candidate.open)) {
                    section = &candidate;
                    break;
                }
            }
            if (section) {
                const qsizetype close = rest.indexOf(section->close, section->open.size());
                const qsizetype length = close < 0 ? rest.size() : close + section->close.size();
                repaired += rest.first(length);
                i += length;
                continue;
            }
            if (i + 1 >= size || !opensMarkup(document[i + 1])) {
                repaired += "&lt;";
                ++i;
                continue;
            }
        } else if (c == '&' && referenceLength(document, i) == 0) {
            repaired += "&amp;";
            ++i;
            continue;
        }
        repaired += c;
        ++i;
    }
    return repaired;
}

std::optional<QRXXMLRoot> dictionaryFromXml(const QByteArray &document)
{
    if (document.size() > QRXXMLMaxDocumentBytes)
        return std::nullopt;
    const Document parsed = parse(document);
    const xmlNode *root = parsed ? xmlDocGetRootElement(parsed.get()) : nullptr;
    if (!root)
        return std::nullopt;
    std::optional<QVariantMap> dictionary = dictionaryOf(root, 1);
    if (!dictionary)
        return std::nullopt;
    return QRXXMLRoot{utf8(root->name), attributesOf(root), std::move(*dictionary)};
}

} // namespace qrx
