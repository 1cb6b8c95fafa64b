#include "QRXPropertyList.h"

#include <QDateTime>
#include "QRXRegularFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTimeZone>
#include <QVector>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace qrx {

namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01T00:00:00Z.
constexpr qint64 kEpoch2001 = 978307200;

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

QRXError makeError(QRXPropertyList::ErrorCode code, const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(QRXPropertyList::ErrorDomain), code,
                                     QStringLiteral("The data couldn\u2019t be read or written as a property list."),
                                     reason);
}

// ---- QVariant -> plist ------------------------------------------------------------------------

class Encoder
{
public:
    Encoder() = default;

    // Returns the node, or null with m_error set.
    plist_t encode(const QVariant &value, const QString &path, int depth)
    {
        if (depth > 512) {
            fail(path, QStringLiteral("nesting too deep"));
            return nullptr;
        }
        switch (value.typeId()) {
        case QMetaType::QString:
            return plist_new_string(value.toString().toUtf8().constData());
        case QMetaType::Bool:
            return plist_new_bool(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return plist_new_uint(static_cast<uint64_t>(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return plist_new_real(value.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
        }
        case QMetaType::QDateTime:
            return encodeDate(value.toDateTime(), path);
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            PlistPtr array(plist_new_array());
            for (qsizetype i = 0; i < list.size(); ++i) {
                plist_t item = encode(list.at(i), path + QStringLiteral("[%1]").arg(i), depth + 1);
                if (!item)
                    return nullptr;
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap();
            PlistPtr dict(plist_new_dict());
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                plist_t item = encode(it.value(), path + QLatin1Char('/') + it.key(), depth + 1);
                if (!item)
                    return nullptr;
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
            }
            return dict.release();
        }
        default:
            fail(path, QStringLiteral("a value of type %1 has no property-list form")
                           .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "none")));
            return nullptr;
        }
    }

    std::optional<QRXError> error;

private:
    plist_t encodeDate(const QDateTime &date, const QString &path)
    {
        if (!date.isValid()) {
            fail(path, QStringLiteral("invalid date"));
            return nullptr;
        }
        const qint64 ms = date.toMSecsSinceEpoch() - kEpoch2001 * 1000;
        const qint64 sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);   // rounded down
        if (sec < INT32_MIN || sec > INT32_MAX) {
            fail(path, QStringLiteral("date outside the range a property list can hold"));
            return nullptr;
        }
        // Whole seconds only: libplist's XML writer drops the fraction, and its binary reader
        // loses the sign of a negative date's fraction.
        return plist_new_date(static_cast<int32_t>(sec), 0);
    }

    void fail(const QString &path, const QString &what)
    {
        if (!error)
            error = makeError(QRXPropertyList::UnsupportedType,
                              QStringLiteral("%1 at %2").arg(what, path.isEmpty() ? QStringLiteral("/") : path));
    }
};

// ---- plist -> QVariant ------------------------------------------------------------------------

QVariant decode(plist_t node, int depth, bool &ok)
{
    if (!node || depth > 1024) {
        ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // Read by length: libplist's copying getter aborts on a string with a NUL inside. The
        // shape checks refuse such strings before parsing; this keeps a missed one harmless.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        if (length > 0 && (!text || std::memchr(text, '\0', static_cast<size_t>(length)))) {
            ok = false;
            return {};
        }
        return QString::fromUtf8(text ? text : "", static_cast<qsizetype>(length));
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<qint64>(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist squeezes a binary date of any size into 32-bit seconds and a fraction that
        // may fall outside them; the date stays within what a property list can hold again.
        const qint64 ms = std::clamp((kEpoch2001 + sec) * 1000 + usec / 1000, (kEpoch2001 + INT32_MIN) * 1000,
                                     (kEpoch2001 + INT32_MAX) * 1000 + 999);
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray result(bytes ? bytes : "", static_cast<qsizetype>(length));
        free(bytes);
        return result;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return static_cast<qint64>(v);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count && ok; ++i)
            list.append(decode(plist_array_get_item(node, i), depth + 1, ok));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key) {
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            if (!value) {
                ok = false;
                break;
            }
            map.insert(name, decode(value, depth + 1, ok));
            if (!ok)
                break;
        }
        free(iter);
        return map;
    }
    default:
        ok = false;
        return {};
    }
}

// ---- shape checks before libplist parses ------------------------------------------------------

// XML: the nesting of <array> and <dict> elements and the number of elements. Anything that looks
// like an opening tag counts, so a tag inside a comment makes the check stricter, never looser.
std::optional<QString> checkXmlShape(const QByteArray &data, const QRXPropertyList::Limits &limits)
{
    // XML has no NUL character, not even escaped; libplist would take one into a string or key
    // and then abort when the string is read.
    if (data.contains('\0'))
        return QStringLiteral("the XML holds a NUL character");
    int depth = 0;
    qint64 elements = 0;
    const char *p = data.constData();
    const char *end = p + data.size();
    while ((p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)))) != nullptr) {
        ++p;
        if (++elements > limits.maxNodes)
            return QStringLiteral("too many elements");
        const bool closing = p < end && *p == '/';
        const char *name = closing ? p + 1 : p;
        auto startsWith = [&](const char *word) {
            const size_t n = std::strlen(word);
            return static_cast<size_t>(end - name) > n && std::memcmp(name, word, n) == 0
                && (name[n] == '>' || name[n] == '/' || name[n] == ' ' || name[n] == '\t'
                    || name[n] == '\r' || name[n] == '\n');
        };
        if (!startsWith("array") && !startsWith("dict"))
            continue;
        const char *close = static_cast<const char *>(std::memchr(name, '>', static_cast<size_t>(end - name)));
        const bool selfClosing = close && close > name && close[-1] == '/';
        if (closing)
            --depth;
        else if (!selfClosing && ++depth > limits.maxDepth)
            return QStringLiteral("nesting deeper than %1 levels").arg(limits.maxDepth);
    }
    return std::nullopt;
}

quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Binary: walks the object table without building anything, and refuses offsets or references
// outside the data, cycles, too deep nesting, and shared sub-trees that would expand into more
// nodes than allowed (libplist copies a sub-tree for every reference to it).
std::optional<QString> checkBinaryShape(const QByteArray &data, const QRXPropertyList::Limits &limits)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = static_cast<quint64>(data.size());
    if (size < 8 + 32)
        return QStringLiteral("truncated binary property list");
    const uchar *trailer = bytes + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 numObjects = readBigEndian(trailer + 8, 8);
    const quint64 topObject = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return QStringLiteral("bad binary property-list trailer");
    if (numObjects == 0 || numObjects > size || topObject >= numObjects || tableOffset < 8
        || tableOffset >= size - 32 || numObjects > (size - 32 - tableOffset) / static_cast<quint64>(offsetSize))
        return QStringLiteral("bad binary property-list object table");

    auto objectOffset = [&](quint64 index) { return readBigEndian(bytes + tableOffset + index * offsetSize, offsetSize); };

    // Children of a container object, as (position of the first reference, number of references).
    // Strings (dictionary keys among them) are checked for NUL characters on the way: libplist
    // takes them in and then aborts when one is read.
    auto children = [&](quint64 index, quint64 &first, quint64 &count) -> std::optional<QString> {
        const auto outside = [index] { return QStringLiteral("object %1 lies outside the data").arg(index); };
        const quint64 offset = objectOffset(index);
        if (offset < 8 || offset >= tableOffset)
            return outside();
        const uchar marker = bytes[offset];
        const int type = marker >> 4;
        first = 0;
        count = 0;
        if (type != 0x5 && type != 0x6 && type != 0xA && type != 0xC && type != 0xD)
            return std::nullopt;
        quint64 pos = offset + 1;
        quint64 length = marker & 0x0F;
        if (length == 0x0F) {
            if (pos >= tableOffset || (bytes[pos] >> 4) != 0x1)
                return outside();
            const int intSize = 1 << (bytes[pos] & 0x0F);
            if (intSize > 8 || pos + 1 + intSize > tableOffset)
                return outside();
            length = readBigEndian(bytes + pos + 1, intSize);
            pos += 1 + intSize;
        }
        if (type == 0x5 || type == 0x6) {
            const quint64 unit = type == 0x5 ? 1 : 2;
            if (length > (tableOffset - pos) / unit)
                return outside();
            for (quint64 i = 0; i < length; ++i) {
                const uchar *character = bytes + pos + i * unit;
                if (character[0] == 0 && (unit == 1 || character[1] == 0))
                    return QStringLiteral("a string holds a NUL character");
            }
            return std::nullopt;
        }
        count = length;
        if (type == 0xD) {
            if (count > (tableOffset - pos) / 2)
                return outside();
            count *= 2;
        }
        if (count > (tableOffset - pos) / static_cast<quint64>(refSize))
            return outside();
        first = pos;
        return std::nullopt;
    };

    enum : uchar { Unvisited, InProgress, Done };
    QVector<uchar> state(static_cast<qsizetype>(numObjects), Unvisited);
    QVector<qint64> expanded(static_cast<qsizetype>(numObjects), 0);
    struct Frame
    {
        quint64 index;
        quint64 first;
        quint64 count;
        quint64 next;
        qint64 nodes;
    };
    QVector<Frame> stack;
    auto push = [&](quint64 index) -> std::optional<QString> {
        if (stack.size() >= limits.maxDepth)
            return QStringLiteral("nesting deeper than %1 levels").arg(limits.maxDepth);
        Frame frame{index, 0, 0, 0, 1};
        if (auto failure = children(index, frame.first, frame.count))
            return failure;
        state[static_cast<qsizetype>(index)] = InProgress;
        stack.append(frame);
        return std::nullopt;
    };
    if (auto failure = push(topObject))
        return failure;
    while (!stack.isEmpty()) {
        Frame &top = stack.last();
        if (top.next == top.count) {
            state[static_cast<qsizetype>(top.index)] = Done;
            expanded[static_cast<qsizetype>(top.index)] = top.nodes;
            const qint64 nodes = top.nodes;
            stack.removeLast();
            if (!stack.isEmpty()) {
                stack.last().nodes += nodes;
                if (stack.last().nodes > limits.maxNodes)
                    return QStringLiteral("too many nodes");
            }
            continue;
        }
        const quint64 child = readBigEndian(bytes + top.first + top.next * refSize, refSize);
        ++top.next;
        if (child >= numObjects)
            return QStringLiteral("reference to object %1 outside the table").arg(child);
        switch (state[static_cast<qsizetype>(child)]) {
        case InProgress:
            return QStringLiteral("cyclic reference");
        case Done:
            top.nodes += expanded[static_cast<qsizetype>(child)];
            if (top.nodes > limits.maxNodes)
                return QStringLiteral("too many nodes");
            break;
        default:
            if (auto failure = push(child))
                return failure;
        }
    }
    return std::nullopt;
}

} // namespace

QRXResult<QByteArray> QRXPropertyList::serialize(const QVariant &root, Format format)
{
    Encoder encoder;
    PlistPtr node(encoder.encode(root, QString(), 0));
    if (!node)
        return encoder.error.value_or(makeError(UnsupportedType, QStringLiteral("nothing to write")));
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML) {
        plist_to_xml(node.get(), &out, &length);
    } else {
        plist_to_bin(node.get(), &out, &length);
    }
    if (!out)
        return makeError(WriteFailed, QStringLiteral("the property list could not be serialised"));
    QByteArray result(out, static_cast<qsizetype>(length));
    if (format == Format::XML)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    return result;
}

namespace {
// XML starts, after an optional byte-order mark and white space, with "<".
bool looksLikeXml(const QByteArray &data)
{
    qsizetype at = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
        ++at;
    return at < data.size() && data[at] == '<';
}
} // namespace

QString QRXPropertyList::kindOf(const QByteArray &data)
{
    if (data.isEmpty())
        return QStringLiteral("an empty file");
    if (data.startsWith("bplist"))
        return QStringLiteral("a binary property list");
    if (looksLikeXml(data))
        return QStringLiteral("XML");
    return QStringLiteral("data that is neither XML nor a binary property list");
}

QRXResult<QVariant> QRXPropertyList::deserialize(const QByteArray &data, const Limits &limits)
{
    if (data.isEmpty())
        return makeError(Malformed, QStringLiteral("empty data"));
    if (data.size() > limits.maxBytes || data.size() > qsizetype(UINT32_MAX))
        return makeError(TooLarge, QStringLiteral("%1 bytes is more than the %2 allowed").arg(data.size()).arg(limits.maxBytes));

    const bool binary = data.startsWith("bplist00");
    if (!binary && !looksLikeXml(data))
        return makeError(Malformed, data.startsWith("bplist") ? QStringLiteral("a binary property list of an unknown version")
                                                              : QStringLiteral("neither an XML nor a binary property list"));
    if (auto failure = binary ? checkBinaryShape(data, limits) : checkXmlShape(data, limits))
        return makeError(Malformed, *failure);

    plist_t raw = nullptr;
    if (binary)
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    else
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr node(raw);
    if (!node)
        return makeError(Malformed, binary ? QStringLiteral("not a valid binary property list")
                                           : QStringLiteral("not a valid XML property list"));
    bool ok = true;
    QVariant value = decode(node.get(), 0, ok);
    if (!ok)
        return makeError(Malformed, QStringLiteral("the property list holds a value that cannot be read"));
    return value;
}

QRXResult<QVariant> QRXPropertyList::readFile(const QString &path, const Limits &limits)
{
    QFile file;
    if (const auto error = QRXRegularFile::open(file, path))
        return makeError(ReadFailed, error->localizedFailureReason());
    if (file.size() > limits.maxBytes)
        return makeError(TooLarge, QStringLiteral("%1 bytes is more than the %2 allowed").arg(file.size()).arg(limits.maxBytes));
    // No more than the file holds: a buffer of the whole limit would be allocated for every file.
    const QByteArray data = file.read(std::min(file.size(), limits.maxBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        return makeError(ReadFailed, file.errorString());
    return deserialize(data, limits);
}

std::optional<QRXError> QRXPropertyList::writeFile(const QString &path, const QVariant &root, Format format)
{
    const auto bytes = serialize(root, format);
    if (!bytes)
        return bytes.error();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.value()) != bytes.value().size() || !file.commit())
        return makeError(WriteFailed, file.errorString());
    return std::nullopt;
}

} // namespace qrx
