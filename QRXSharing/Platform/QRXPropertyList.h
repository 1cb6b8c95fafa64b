#pragma once

#include "QRXResult.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace qrx {

// The bridge between QVariant values and property lists (XML and binary), on libplist. Binary
// property lists are written by the bridge itself, with one object for all equal strings, numbers,
// dates and data; libplist reads them, and writes XML.
//
// Property-list values map to: QString, bool, qint64 (integers; libplist keeps 64 bits unsigned, so
// negative values travel as their two's-complement pattern), double, QDateTime in UTC (whole seconds,
// earlier fractions dropped; years 1 to 9999), QByteArray (data), QVariantList (array) and
// QVariantMap (dictionary). Serialising anything else is an error, and so is a string or dictionary
// key holding a NUL character (never a shortened one), or a date outside those years. Dates read
// outside them are brought to the nearest one.
//
// Input is untrusted: before libplist sees it, its size, nesting depth and node count are checked,
// so truncated, garbage, cyclic or deeply nested input gives an error value, never a crash.
class QRXPropertyList
{
public:
    enum class Format { XML, Binary };

    struct Limits
    {
        qint64 maxBytes = 64 * 1024 * 1024;
        int maxDepth = 256;
        qint64 maxNodes = 4'000'000;
    };

    static QRXResult<QByteArray> serialize(const QVariant &root, Format format);
    static QRXResult<QVariant> deserialize(const QByteArray &data, const Limits &limits);
    static QRXResult<QVariant> deserialize(const QByteArray &data) { return deserialize(data, Limits{}); }

    // What the bytes look like, for messages: "a binary property list", "XML", "an empty file" or
    // "data that is neither XML nor a binary property list".
    static QString kindOf(const QByteArray &data);

    // Reads and parses a file; a file larger than the limit is refused before it is read.
    static QRXResult<QVariant> readFile(const QString &path, const Limits &limits);
    static QRXResult<QVariant> readFile(const QString &path) { return readFile(path, Limits{}); }
    // Writes atomically: the file is replaced only by a complete new one.
    static std::optional<QRXError> writeFile(const QString &path, const QVariant &root, Format format);

    // The error domain of this bridge's own failures, and their codes.
    static constexpr char ErrorDomain[] = "QRXPropertyListErrorDomain";
    enum ErrorCode { UnsupportedType = 1, Malformed = 2, TooLarge = 3, ReadFailed = 4, WriteFailed = 5 };
};

} // namespace qrx
