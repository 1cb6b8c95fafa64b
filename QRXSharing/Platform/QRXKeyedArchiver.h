#pragma once

#include "../QRXSharingExport.h"
#include "QRXObject.h"
#include "QRXResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace qrx {

class QRXKeyedArchiver;
class QRXKeyedUnarchiver;

// Objects that can be archived: they write their fields to an archiver, and their class decodes
// them with a constructor taking a QRXKeyedUnarchiver (found by QRXMetaClass).
class QRXSHARING_EXPORT QRXCoding : public virtual QRXObject
{
public:
    virtual void encodeWithCoder(QRXKeyedArchiver &coder) const = 0;
};

// Keyed archives: a binary property list of dictionaries, each object tagged with "$class".
//
// Values an archive holds: strings, booleans, integers, doubles, dates, data, URLs, dictionaries
// and arrays of these, and QRXObjectPtr holding a QRXCoding object (also inside arrays and
// dictionaries). URLs, dictionaries and arrays are written as tagged objects ("NSURL",
// "NSDictionary", "NSArray"), so a dictionary's keys never clash with "$class".
class QRXSHARING_EXPORT QRXKeyedArchiver
{
public:
    // Writes nothing for a value that stands for no object (invalid, a null string or data, an
    // invalid date, an empty URL, a null object), so it decodes as absent.
    void encodeObject(const QVariant &value, const QString &key);
    void encodeBool(bool value, const QString &key);
    void encodeInt64(qint64 value, const QString &key);
    void encodeDouble(double value, const QString &key);
    // Writes an object's fields as they stood in the archive it was decoded from
    // (QRXKeyedUnarchiver::archivedFields()) in place of all encoded so far: an immutable object
    // read from an archive is written back unchanged, without being encoded again.
    void encodeArchivedFields(const QVariantMap &fields);

    static QRXResult<QByteArray> archivedData(const QRXCoding &root);
    static QRXResult<QByteArray> archivedData(const QVariant &root);

private:
    QRXKeyedArchiver() = default;
    QVariant encodeValue(const QVariant &value, int depth);

    QVariantMap m_fields;
    std::optional<QRXError> m_error;
    int m_depth = 0;
};

// Decodes an archive made by QRXKeyedArchiver. Only classes in the allowed set are instantiated
// (containers and URLs are always allowed); anything else, a value of the wrong type, a malformed
// or truncated archive fails the whole decode with an error value.
class QRXSHARING_EXPORT QRXKeyedUnarchiver
{
public:
    bool containsValueForKey(const QString &key) const;

    // The decoded value: QString, bool, qint64, double, QDateTime, QByteArray, QUrl, QVariantMap,
    // QVariantList or QRXObjectPtr; null when absent.
    QVariant decodeObject(const QString &key) const;

    // Typed reads. Absent keys give the empty value; a present value of another type fails the
    // decode and gives the empty value.
    QString decodeString(const QString &key) const;
    QUrl decodeUrl(const QString &key) const;
    // The text of the URL under the key, checked but not parsed (for an object that parses it
    // when it is first asked for); empty when absent.
    QString decodeUrlText(const QString &key) const;
    QDateTime decodeDate(const QString &key) const;
    QByteArray decodeData(const QString &key) const;
    QVariantMap decodeDictionary(const QString &key) const;
    QVariantList decodeArray(const QString &key) const;
    bool decodeBool(const QString &key) const;
    qint64 decodeInt64(const QString &key) const;
    double decodeDouble(const QString &key) const;

    // The fields of the object being decoded as they stand in the archive (still encoded), for an
    // immutable object to write back with QRXKeyedArchiver::encodeArchivedFields().
    QVariantMap archivedFields() const { return m_fields; }

    // Marks the decode as failed (for a class's own consistency checks).
    void failWithReason(const QString &reason) const;

    static QRXResult<QVariant> unarchivedValue(const QByteArray &data, const QSet<QString> &allowedClasses);

    template <class T>
    static QRXResult<std::shared_ptr<T>> unarchivedObjectOfClass(const QByteArray &data,
                                                                 const QSet<QString> &allowedClasses)
    {
        auto value = unarchivedValue(data, allowedClasses);
        if (!value)
            return value.error();
        auto object = std::dynamic_pointer_cast<T>(value.value().template value<QRXObjectPtr>());
        if (!object)
            return formatError(QStringLiteral("the archive's root is not of the expected class"));
        return object;
    }

    static QRXError formatError(const QString &reason);

    static constexpr char ErrorDomain[] = "QRXKeyedArchiverErrorDomain";

private:
    struct Context;
    QRXKeyedUnarchiver(std::shared_ptr<Context> context, QVariantMap fields, int depth);
    QVariant decodeValue(const QVariant &encoded, int depth) const;
    template <class T>
    T typed(const QString &key, QMetaType::Type type) const;

    std::shared_ptr<Context> m_context;
    QVariantMap m_fields;
    int m_depth;
};

} // namespace qrx
