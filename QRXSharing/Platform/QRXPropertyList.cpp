#include "QRXPropertyList.h"

#include <QDateTime>
#include "QRXRegularFile.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTimeZone>
#include <QVector>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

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

// ---- what both forms can hold ------------------------------------------------------------------

// Property-list strings and dictionary keys hold no NUL character: libplist ends its strings at the
// first one (a key "k\0x" would become "k"), and readers refuse them.
bool holdsNul(const QString &text)
{
    return text.contains(QChar(u'\0'));
}

// Dates both forms write and read back: years 1 to 9999 (XML writes four-digit years at most), as
// whole seconds since 2001, rounded down.
constexpr double kEarliestSeconds = -63113904000.0;   // 0001-01-01T00:00:00Z
constexpr double kLatestSeconds = 252423993599.0;     // 9999-12-31T23:59:59Z

std::optional<double> secondsSince2001(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 ms = date.toMSecsSinceEpoch() - kEpoch2001 * 1000;
    const double seconds = static_cast<double>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));   // rounded down
    if (seconds < kEarliestSeconds || seconds > kLatestSeconds)
        return std::nullopt;
    return seconds;
}

QDateTime dateFromSeconds(double seconds)
{
    // Whatever a file holds, the date read is one that can be written again.
    if (!std::isfinite(seconds))
        seconds = seconds > 0 ? kLatestSeconds : kEarliestSeconds;
    seconds = std::clamp(seconds, kEarliestSeconds, kLatestSeconds + 0.999);
    const qint64 ms = static_cast<qint64>(std::floor(seconds * 1000.0)) + kEpoch2001 * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A binary date is the seconds since 2001 as a big-endian double, after its marker byte.
void appendBinaryDate(QByteArray &out, double seconds)
{
    const auto bits = std::bit_cast<quint64>(seconds);
    out.append(char(0x33));
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((bits >> shift) & 0xFF));
}

// libplist makes and reads dates through 32-bit seconds (1901 to 2038 around 2001, that is 1932 to
// 2069), but holds them as the double of the binary form. A date outside those years is made from
// its binary form and read back through it.
plist_t dateNode(double seconds)
{
    if (seconds >= INT32_MIN && seconds <= INT32_MAX)
        return plist_new_date(static_cast<int32_t>(seconds), 0);
    QByteArray bytes("bplist00");
    appendBinaryDate(bytes, seconds);
    bytes.append(char(8));   // the offset table: one object, at 8
    bytes.append(QByteArray(6, '\0') + char(1) + char(1));
    for (const quint64 value : {quint64(1), quint64(0), quint64(17)})
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
    return node;
}

std::optional<double> exactDateSeconds(plist_t node)
{
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    std::optional<double> seconds;
    if (out && length >= 8 + 9 && static_cast<uchar>(out[8]) == 0x33)
        seconds = std::bit_cast<double>(readBigEndian(reinterpret_cast<const uchar *>(out) + 9, 8));
    free(out);
    return seconds;
}

// Where a value stands in the tree being written ("/a[1]/b"), spelled out only for a failure.
struct ValuePath
{
    const ValuePath *parent = nullptr;
    const QString *key = nullptr;   // in a dictionary
    qsizetype index = -1;           // in an array

    ValuePath entry(const QString &name) const { return ValuePath{this, &name, -1}; }
    ValuePath item(qsizetype at) const { return ValuePath{this, nullptr, at}; }

    QString text() const
    {
        QStringList parts;
        for (const ValuePath *step = this; step && step->parent; step = step->parent)
            parts.prepend(step->key ? QLatin1Char('/') + *step->key : QStringLiteral("[%1]").arg(step->index));
        return parts.join(QString());
    }
};

QString failureAt(const QString &what, const ValuePath &path)
{
    const QString where = path.text();
    return QStringLiteral("%1 at %2").arg(what, where.isEmpty() ? QStringLiteral("/") : where);
}

QString noFormReason(const QVariant &value)
{
    return QStringLiteral("a value of type %1 has no property-list form")
        .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "none"));
}

const QString kNulReason = QStringLiteral("a NUL character in a string");
const QString kNulKeyReason = QStringLiteral("a NUL character in a dictionary key");
const QString kDateReason = QStringLiteral("a date outside the years 1 to 9999 (or an invalid date)");

// ---- QVariant -> plist (XML, through libplist) -------------------------------------------------

class Encoder
{
public:
    Encoder() = default;

    // Returns the node, or null with m_error set.
    plist_t encode(const QVariant &value, const ValuePath &path, int depth)
    {
        if (depth > 512) {
            fail(path, QStringLiteral("nesting too deep"));
            return nullptr;
        }
        switch (value.typeId()) {
        case QMetaType::QString:
            if (holdsNul(value.toString())) {
                fail(path, kNulReason);
                return nullptr;
            }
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
        case QMetaType::QDateTime: {
            const std::optional<double> seconds = secondsSince2001(value.toDateTime());
            if (!seconds) {
                fail(path, kDateReason);
                return nullptr;
            }
            return dateNode(*seconds);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            PlistPtr array(plist_new_array());
            for (qsizetype i = 0; i < list.size(); ++i) {
                plist_t item = encode(list.at(i), path.item(i), depth + 1);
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
                if (holdsNul(it.key())) {
                    fail(path, kNulKeyReason);
                    return nullptr;
                }
                plist_t item = encode(it.value(), path.entry(it.key()), depth + 1);
                if (!item)
                    return nullptr;
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
            }
            return dict.release();
        }
        default:
            fail(path, noFormReason(value));
            return nullptr;
        }
    }

    std::optional<QRXError> error;

private:
    void fail(const ValuePath &path, const QString &what)
    {
        if (!error)
            error = makeError(QRXPropertyList::UnsupportedType, failureAt(what, path));
    }
};

// ---- QVariant -> binary property list ----------------------------------------------------------

// Writes the binary form itself: every equal string, number, date and piece of data is one object
// that all its places refer to (libplist's writer shares only equal strings), so a value repeated in
// many entries, such as one icon in every share-history item, is stored once. Any reader of binary
// property lists reads such references; libplist gives each place its own copy.
class BinaryWriter
{
public:
    QRXResult<QByteArray> write(const QVariant &root)
    {
        const std::optional<quint64> top = add(root, ValuePath{}, 0);
        if (!top)
            return *m_error;
        const int refSize = bytesFor(m_objects.size());
        qsizetype estimate = 8 + 32;
        for (const Object &object : m_objects)
            estimate += object.bytes.size() + qsizetype(object.refs.size()) * refSize + 8;
        QByteArray out("bplist00");
        out.reserve(estimate);
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            offsets.push_back(static_cast<quint64>(out.size()));
            out.append(object.bytes);
            for (const quint64 ref : object.refs)
                appendBigEndian(out, ref, refSize);
        }
        const quint64 tableOffset = static_cast<quint64>(out.size());
        const int offsetSize = bytesFor(tableOffset);
        for (const quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, m_objects.size(), 8);
        appendBigEndian(out, *top, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Object
    {
        QByteArray bytes;            // the marker and length, and a scalar's contents
        std::vector<quint64> refs;   // a container's references, written after the bytes
    };

    static int bytesFor(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    }

    static void appendBigEndian(QByteArray &out, quint64 value, int size)
    {
        char bytes[8];
        for (int i = 0; i < size; ++i)
            bytes[i] = char((value >> ((size - 1 - i) * 8)) & 0xFF);
        out.append(bytes, size);
    }

    // The marker of a typed object with its length: the length in the marker's low half, or 0xF
    // and an integer object.
    static QByteArray header(uchar type, quint64 length)
    {
        QByteArray bytes;
        if (length < 15) {
            bytes.append(char(type << 4 | length));
        } else {
            bytes.append(char(type << 4 | 0xF));
            appendInteger(bytes, length);
        }
        return bytes;
    }

    // Integers of 1, 2 and 4 bytes are unsigned; those of 8 bytes are read as signed, which is how
    // negative values travel.
    static void appendInteger(QByteArray &out, quint64 value)
    {
        const int size = bytesFor(value);
        out.append(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(out, value, size);
    }

    static QByteArray stringObject(const QString &text)
    {
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            return header(0x5, static_cast<quint64>(text.size())) + text.toLatin1();
        // As UTF-16 of well-formed text: a lone surrogate becomes U+FFFD, as it would through UTF-8.
        const QString clean = QString::fromUtf8(text.toUtf8());
        QByteArray bytes = header(0x6, static_cast<quint64>(clean.size()));
        for (const QChar c : clean) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
        return bytes;
    }

    // A scalar object, shared with every equal one.
    quint64 scalar(QByteArray bytes)
    {
        const auto it = m_shared.constFind(bytes);
        if (it != m_shared.constEnd())
            return it.value();
        const auto index = static_cast<quint64>(m_objects.size());
        m_shared.insert(bytes, index);
        m_objects.push_back(Object{std::move(bytes), {}});
        return index;
    }

    // A string or piece of data that many places share (one QString or QByteArray, as a reader or
    // an object's own copy hands out) is found by where its contents are, before its bytes are
    // built and compared; what is found so is kept alive to the end, so no other takes its place.
    template <class Value, class Build>
    quint64 sharedScalar(const Value &value, bool isText, Build build)
    {
        const Identity identity{reinterpret_cast<quintptr>(value.constData()), value.size(), isText};
        if (const auto it = m_sameValue.constFind(identity); it != m_sameValue.constEnd())
            return it.value();
        const quint64 index = scalar(build());
        m_sameValue.insert(identity, index);
        m_keepAlive.push_back(QVariant::fromValue(value));
        return index;
    }

    // A string or key: one with a NUL character has no property-list form (a text met before was
    // checked then).
    std::optional<quint64> textScalar(const QString &text, const ValuePath &path, const QString &nulReason)
    {
        const Identity identity{reinterpret_cast<quintptr>(text.constData()), text.size(), true};
        if (const auto it = m_sameValue.constFind(identity); it != m_sameValue.constEnd())
            return it.value();
        if (holdsNul(text))
            return fail(path, nulReason);
        return sharedScalar(text, true, [&] { return stringObject(text); });
    }

    std::optional<quint64> add(const QVariant &value, const ValuePath &path, int depth)
    {
        if (depth > 512)
            return fail(path, QStringLiteral("nesting too deep"));
        switch (value.typeId()) {
        case QMetaType::QString:
        {
            return textScalar(value.toString(), path, kNulReason);
        }
        case QMetaType::Bool:
            return scalar(QByteArray(1, value.toBool() ? char(0x09) : char(0x08)));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar: {
            QByteArray bytes;
            appendInteger(bytes, static_cast<quint64>(value.toLongLong()));
            return scalar(std::move(bytes));
        }
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            QByteArray bytes;
            appendInteger(bytes, value.toULongLong());
            return scalar(std::move(bytes));
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            QByteArray bytes(1, char(0x23));
            appendBigEndian(bytes, std::bit_cast<quint64>(value.toDouble()), 8);
            return scalar(std::move(bytes));
        }
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            return sharedScalar(data, false, [&] { return header(0x4, static_cast<quint64>(data.size())) + data; });
        }
        case QMetaType::QDateTime: {
            const std::optional<double> seconds = secondsSince2001(value.toDateTime());
            if (!seconds)
                return fail(path, kDateReason);
            QByteArray bytes;
            appendBinaryDate(bytes, *seconds);
            return scalar(std::move(bytes));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            const quint64 index = container(header(0xA, static_cast<quint64>(list.size())));
            std::vector<quint64> refs;
            refs.reserve(static_cast<size_t>(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i) {
                const std::optional<quint64> item = add(list.at(i), path.item(i), depth + 1);
                if (!item)
                    return std::nullopt;
                refs.push_back(*item);
            }
            m_objects[static_cast<size_t>(index)].refs = std::move(refs);
            return index;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap();
            const quint64 index = container(header(0xD, static_cast<quint64>(map.size())));
            std::vector<quint64> keys, values;
            keys.reserve(static_cast<size_t>(map.size()));
            values.reserve(static_cast<size_t>(map.size()));
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                const std::optional<quint64> key = textScalar(it.key(), path, kNulKeyReason);
                if (!key)
                    return std::nullopt;
                keys.push_back(*key);
                const std::optional<quint64> item = add(it.value(), path.entry(it.key()), depth + 1);
                if (!item)
                    return std::nullopt;
                values.push_back(*item);
            }
            keys.insert(keys.end(), values.cbegin(), values.cend());
            m_objects[static_cast<size_t>(index)].refs = std::move(keys);
            return index;
        }
        default:
            return fail(path, noFormReason(value));
        }
    }

    quint64 container(QByteArray bytes)
    {
        m_objects.push_back(Object{std::move(bytes), {}});
        return static_cast<quint64>(m_objects.size() - 1);
    }

    std::nullopt_t fail(const ValuePath &path, const QString &what)
    {
        if (!m_error)
            m_error = makeError(QRXPropertyList::UnsupportedType, failureAt(what, path));
        return std::nullopt;
    }

    struct Identity
    {
        quintptr where;
        qsizetype size;
        bool isText;
        bool operator==(const Identity &other) const
        {
            return where == other.where && size == other.size && isText == other.isText;
        }
        friend size_t qHash(const Identity &identity, size_t seed = 0)
        {
            return qHashMulti(seed, identity.where, identity.size, identity.isText);
        }
    };

    std::vector<Object> m_objects;
    QHash<QByteArray, quint64> m_shared;
    QHash<Identity, quint64> m_sameValue;
    std::vector<QVariant> m_keepAlive;
    std::optional<QRXError> m_error;
};

// ---- plist -> QVariant ------------------------------------------------------------------------

QVariant decode(plist_t node, int depth, bool &ok, QByteArray &lastData)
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
        // libplist answers in 32-bit seconds (INT32_MIN for anything beyond them) and a fraction
        // without its sign; such dates are read exactly from their binary form.
        if (sec == INT32_MIN || (sec <= 0 && usec != 0)) {
            const std::optional<double> seconds = exactDateSeconds(node);
            if (!seconds) {
                ok = false;
                return {};
            }
            return dateFromSeconds(*seconds);
        }
        return dateFromSeconds(sec + usec / 1e6);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        const QByteArrayView view(bytes ? bytes : "", static_cast<qsizetype>(bytes ? length : 0));
        // libplist gives each reference to one piece of data its own copy; equal data in a row (one
        // icon in every share-history item) is one shared QByteArray again.
        if (lastData.isNull() || view != lastData)
            lastData = view.toByteArray();
        return lastData;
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
            list.append(decode(plist_array_get_item(node, i), depth + 1, ok, lastData));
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
            map.insert(name, decode(value, depth + 1, ok, lastData));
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

// Binary: builds the values of data checkBinaryShape() passed (offsets, references, nesting and
// size are known to be sound), each object once: an object that many places refer to is one
// value, shared (implicitly) by all of them, so a long history's repeated keys, class names and
// icon cost one copy. Values are what libplist gives for the same data.
class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData()))
    {
        const uchar *trailer = m_bytes + data.size() - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        m_top = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        // A table of every object when it is of a common size; for a table far larger than the
        // objects the root reaches (which the checks bound), only those reached.
        if (m_count <= kDenseObjects)
            m_dense.resize(static_cast<qsizetype>(m_count));
    }

    std::optional<QVariant> read() { return value(m_top); }

private:
    quint64 offsetOf(quint64 index) const
    {
        return readBigEndian(m_bytes + m_tableOffset + index * static_cast<quint64>(m_offsetSize), m_offsetSize);
    }

    // The object's length (from its marker, or the integer after it) and where its contents start.
    bool lengthAndStart(quint64 offset, quint64 &length, quint64 &start) const
    {
        length = m_bytes[offset] & 0x0F;
        start = offset + 1;
        if (length != 0x0F)
            return true;
        if (start >= m_tableOffset || (m_bytes[start] >> 4) != 0x1)
            return false;
        const int size = 1 << (m_bytes[start] & 0x0F);
        if (size > 8 || start + 1 + static_cast<quint64>(size) > m_tableOffset)
            return false;
        length = readBigEndian(m_bytes + start + 1, size);
        start += 1 + static_cast<quint64>(size);
        return true;
    }

    bool fits(quint64 start, quint64 bytes) const { return start <= m_tableOffset && bytes <= m_tableOffset - start; }

    std::optional<QVariant> value(quint64 index)
    {
        std::optional<QVariant> *slot = nullptr;
        if (!m_dense.isEmpty())
            slot = &m_dense[static_cast<qsizetype>(index)];
        else
            slot = &m_sparse[index];
        if (*slot)
            return **slot;
        std::optional<QVariant> made = build(offsetOf(index));
        // The slot is looked up again: building the children may have moved the sparse table.
        if (made)
            (m_dense.isEmpty() ? m_sparse[index] : m_dense[static_cast<qsizetype>(index)]) = made;
        return made;
    }

    std::optional<QVariant> build(quint64 offset)
    {
        const uchar marker = m_bytes[offset];
        const int type = marker >> 4;
        const int low = marker & 0x0F;
        const uchar *after = m_bytes + offset + 1;
        switch (type) {
        case 0x0:
            if (low == 0x8 || low == 0x9)
                return QVariant(low == 0x9);
            return std::nullopt;   // null and fill bytes are no value of ours
        case 0x1: {   // integers: 1, 2, 4 and 8 bytes, and 16 (of which the low 8 count)
            const int size = 1 << low;
            if ((size != 1 && size != 2 && size != 4 && size != 8 && size != 16) || !fits(offset + 1, quint64(size)))
                return std::nullopt;
            return QVariant(static_cast<qint64>(readBigEndian(after + (size == 16 ? 8 : 0), size == 16 ? 8 : size)));
        }
        case 0x2: {
            if ((low != 2 && low != 3) || !fits(offset + 1, low == 2 ? 4 : 8))
                return std::nullopt;
            if (low == 2)
                return QVariant(double(std::bit_cast<float>(static_cast<quint32>(readBigEndian(after, 4)))));
            return QVariant(std::bit_cast<double>(readBigEndian(after, 8)));
        }
        case 0x3:
            if (low != 3 || !fits(offset + 1, 8))
                return std::nullopt;
            return QVariant(dateFromSeconds(std::bit_cast<double>(readBigEndian(after, 8))));
        case 0x8:   // a UID, as libplist gives it: its number
            if (!fits(offset + 1, quint64(low) + 1) || low > 7)
                return std::nullopt;
            return QVariant(static_cast<qint64>(readBigEndian(after, low + 1)));
        default:
            break;
        }
        quint64 length = 0;
        quint64 start = 0;
        if (!lengthAndStart(offset, length, start))
            return std::nullopt;
        const auto *contents = reinterpret_cast<const char *>(m_bytes + start);
        switch (type) {
        case 0x4:
            if (!fits(start, length))
                return std::nullopt;
            return QVariant(QByteArray(contents, static_cast<qsizetype>(length)));
        case 0x5:
            if (!fits(start, length))
                return std::nullopt;
            return QVariant(QString::fromUtf8(contents, static_cast<qsizetype>(length)));
        case 0x6: {
            if (length > m_tableOffset / 2 || !fits(start, length * 2))
                return std::nullopt;
            QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
            for (quint64 i = 0; i < length; ++i)
                text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(m_bytes[start + 2 * i] << 8 | m_bytes[start + 2 * i + 1]));
            return QVariant(QString::fromUtf8(text.toUtf8()));   // well-formed, as libplist makes it
        }
        case 0xA:
        case 0xC: {   // arrays, and sets read as arrays
            if (length > m_tableOffset || !fits(start, length * static_cast<quint64>(m_refSize)))
                return std::nullopt;
            QVariantList list;
            list.reserve(static_cast<qsizetype>(length));
            for (quint64 i = 0; i < length; ++i) {
                std::optional<QVariant> item = value(ref(start, i));
                if (!item)
                    return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(std::move(list));
        }
        case 0xD: {
            if (length > m_tableOffset || !fits(start, 2 * length * static_cast<quint64>(m_refSize)))
                return std::nullopt;
            QVariantMap map;
            for (quint64 i = 0; i < length; ++i) {
                const std::optional<QVariant> key = value(ref(start, i));
                if (!key || key->typeId() != QMetaType::QString)
                    return std::nullopt;   // keys are strings
                std::optional<QVariant> item = value(ref(start, length + i));
                if (!item)
                    return std::nullopt;
                map.insert(key->toString(), std::move(*item));
            }
            return QVariant(std::move(map));
        }
        default:
            return std::nullopt;
        }
    }

    quint64 ref(quint64 start, quint64 i) const
    {
        return readBigEndian(m_bytes + start + i * static_cast<quint64>(m_refSize), m_refSize);
    }

    const uchar *m_bytes;
    int m_offsetSize = 1;
    int m_refSize = 1;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_tableOffset = 0;
    static constexpr quint64 kDenseObjects = 1 << 20;
    QVector<std::optional<QVariant>> m_dense;
    QHash<quint64, std::optional<QVariant>> m_sparse;
};

} // namespace

QRXResult<QByteArray> QRXPropertyList::serialize(const QVariant &root, Format format)
{
    if (format == Format::Binary)
        return BinaryWriter().write(root);
    Encoder encoder;
    PlistPtr node(encoder.encode(root, ValuePath{}, 0));
    if (!node)
        return encoder.error.value_or(makeError(UnsupportedType, QStringLiteral("nothing to write")));
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &out, &length);
    if (!out)
        return makeError(WriteFailed, QStringLiteral("the property list could not be serialised"));
    QByteArray result(out, static_cast<qsizetype>(length));
    plist_to_xml_free(out);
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

    if (binary) {
        std::optional<QVariant> value = BinaryReader(data).read();
        if (!value)
            return makeError(Malformed, QStringLiteral("not a valid binary property list"));
        return std::move(*value);
    }
    plist_t raw = nullptr;
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr node(raw);
    if (!node)
        return makeError(Malformed, QStringLiteral("not a valid XML property list"));
    bool ok = true;
    QByteArray lastData;
    QVariant value = decode(node.get(), 0, ok, lastData);
    if (!ok)
        return makeError(Malformed, QStringLiteral("the property list holds a value that cannot be read"));
    return value;
}

QRXResult<QVariant> QRXPropertyList::readFile(const QString &path, const Limits &limits)
{
    // Read on the descriptor itself: a folder of profiles is read file after file, and a QFile on
    // top asks the system about the file again.
    auto opened = QRXRegularFile::openForReading(path, false);
    if (!opened)
        return makeError(ReadFailed, opened.error().localizedFailureReason());
    const qint64 size = opened.value().size();
    if (size > limits.maxBytes)
        return makeError(TooLarge, QStringLiteral("%1 bytes is more than the %2 allowed").arg(size).arg(limits.maxBytes));
    // No more than the file holds (one byte more shows a file that grew): a buffer of the whole
    // limit would be allocated for every file.
    QByteArray data(static_cast<qsizetype>(std::min(size, limits.maxBytes) + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const qsizetype wanted = data.size() - filled;
        const ssize_t n = ::read(opened.value().descriptor(), data.data() + filled, static_cast<size_t>(wanted));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return makeError(ReadFailed, QString::fromLocal8Bit(std::strerror(errno)));
        }
        filled += n;
        if (n < wanted)
            break;   // a regular file reads short only at its end
    }
    data.truncate(filled);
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
