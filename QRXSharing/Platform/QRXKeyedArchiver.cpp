/*
 * Turns values and coding objects into a binary property list and back, as a tree in which
 * containers, URLs and objects are maps tagged with a class name and scalars stay plain. Writing
 * runs from archivedData through encodeValue, which recurses into containers and gives each object
 * a fresh archiver to fill. Reading mirrors this from unarchivedValue through decodeValue, with
 * one unarchiver per object and a single Context shared by all of them for the allowed classes and
 * the first error. Failures are recorded, not thrown, and surface as the result of the two static
 * entry points.
 */
#include "QRXKeyedArchiver.h"

#include "QRXClass.h"
#include "QRXFileName.h"
#include "QRXClassRegistry.h"
#include "QRXPropertyList.h"

namespace qrx {

namespace {

// These strings are the stored format, used by both writer and reader, so changing one makes
// existing archives unreadable. A URL, for instance, is stored as {"$class": "NSURL",
// "NS.relative": its text}.
const QString kClassKey = QStringLiteral("$class");
const QString kObjectsKey = QStringLiteral("NS.objects");
const QString kUrlKey = QStringLiteral("NS.relative");
const QString kTopKey = QStringLiteral("$top");
const QString kRootKey = QStringLiteral("root");
const QString kArchiverKey = QStringLiteral("$archiver");
const QString kVersionKey = QStringLiteral("$version");
const QString kArchiverName = QStringLiteral("QRXKeyedArchiver");
const QString kUrlClass = QStringLiteral("NSURL");
const QString kDictionaryClass = QStringLiteral("NSDictionary");
const QString kArrayClass = QStringLiteral("NSArray");
// Containers and objects each count as one level, on both sides alike. The root is at depth 0, so
// a value at depth 64 is still accepted and one at 65 fails. This also ends the recursion when
// objects refer back to each other in a ring.
constexpr int kMaxObjectDepth = 64;

// Code 1 marks a failure to write; formatError uses code 2 in the same domain for a failure to
// read.
QRXError encodeError(const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(QRXKeyedUnarchiver::ErrorDomain), 1,
                                     QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format."),
                                     reason);
}

} // namespace

// ---- archiver ---------------------------------------------------------------------------------

QVariant QRXKeyedArchiver::encodeValue(const QVariant &value, int depth)
{
    // A failure sets m_error and yields an invalid value, but the enclosing loops carry on and may
    // leave a tree with gaps. Callers therefore have to test m_error, not the returned value.
    if (depth > kMaxObjectDepth) {
        m_error = encodeError(QStringLiteral("objects nested too deeply"));
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::QUrl:
        // The tag is what lets a URL come back as a QUrl; its bare text would be read as a string.
        return QVariantMap{{kClassKey, kUrlClass}, {kUrlKey, QRXFileName::urlText(value.toUrl())}};
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // The entries get a map of their own below the tag, so a dictionary may itself hold the
        // key "$class" without being mistaken for an object. A hash is stored the same way and
        // comes back as a map.
        QVariantMap encoded;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            encoded.insert(it.key(), encodeValue(it.value(), depth + 1));
        return QVariantMap{{kClassKey, kDictionaryClass}, {kObjectsKey, encoded}};
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A string list loses its own type here and comes back as a QVariantList of strings.
        QVariantList encoded;
        for (const QVariant &item : value.toList())
            encoded.append(encodeValue(item, depth + 1));
        return QVariantMap{{kClassKey, kArrayClass}, {kObjectsKey, encoded}};
    }
    default:
        break;
    }
    // Matches only a variant that holds exactly a QRXObjectPtr; a shared pointer to a subclass has
    // to be converted before it is put in the variant.
    if (value.metaType() == QMetaType::fromType<QRXObjectPtr>()) {
        const QRXObjectPtr object = value.value<QRXObjectPtr>();
        const auto *coding = dynamic_cast<const QRXCoding *>(object.get());
        // A null pointer inside a container also ends here as an error, whereas encodeObject
        // leaves out a null object given directly.
        if (!coding) {
            m_error = encodeError(QStringLiteral("an object without coding support"));
            return {};
        }
        // A separate archiver keeps the object's keys apart from its parent's, and the depth
        // handed on keeps the nesting limit in force across objects.
        QRXKeyedArchiver nested;
        nested.m_depth = depth + 1;
        coding->encodeWithCoder(nested);
        if (nested.m_error) {
            m_error = nested.m_error;
            return {};
        }
        // Fields written back as they were read carry their class already (and stay shared).
        const QString className = object->qrxClass().name();
        // This comes after encodeWithCoder, so whatever the object stored under "$class", the name
        // of its actual class wins; the reader looks the class up by it.
        if (nested.m_fields.value(kClassKey).toString() != className)
            nested.m_fields.insert(kClassKey, className);
        return nested.m_fields;
    }
    // Scalars pass through; the property-list bridge refuses what it cannot hold.
    return value;
}

void QRXKeyedArchiver::encodeObject(const QVariant &value, const QString &key)
{
    // What stands for "no object" in each type is not written, so it decodes as absent.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return;
    case QMetaType::QString:
        // Null and empty differ: QString() is left out, while "" is written and comes back as an
        // empty string. Byte arrays follow the same rule.
        if (value.toString().isNull())
            return;
        break;
    case QMetaType::QByteArray:
        if (value.toByteArray().isNull())
            return;
        break;
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            return;
        break;
    case QMetaType::QUrl:
        if (value.toUrl().isEmpty())
            return;
        break;
    default:
        if (value.metaType() == QMetaType::fromType<QRXObjectPtr>() && !value.value<QRXObjectPtr>())
            return;
    }
    // Encoded at this archiver's own depth. On failure nothing is stored under the key and m_error
    // carries the reason.
    QVariant encoded = encodeValue(value, m_depth);
    if (encoded.isValid())
        m_fields.insert(key, std::move(encoded));
}

// Replaces everything written so far, so it has to come before any other encode call. The fields
// must already be in tagged form, since they do not pass through encodeValue.
void QRXKeyedArchiver::encodeArchivedFields(const QVariantMap &fields)
{
    m_fields = fields;
}

// Written even when false, as zero is by the number methods, so containsValueForKey can tell a
// stored false from a missing one.
void QRXKeyedArchiver::encodeBool(bool value, const QString &key)
{
    m_fields.insert(key, value);
}

void QRXKeyedArchiver::encodeInt64(qint64 value, const QString &key)
{
    m_fields.insert(key, value);
}

void QRXKeyedArchiver::encodeDouble(double value, const QString &key)
{
    m_fields.insert(key, value);
}

QRXResult<QByteArray> QRXKeyedArchiver::archivedData(const QVariant &root)
{
    QRXKeyedArchiver archiver;
    const QVariant encoded = archiver.encodeValue(root, 0);
    // Checked before serializing, because after a failure the tree can have gaps.
    if (archiver.m_error)
        return *archiver.m_error;
    const QVariantMap archive{{kArchiverKey, kArchiverName},
                              {kVersionKey, qint64(1)},
                              {kTopKey, QVariantMap{{kRootKey, encoded}}}};
    return QRXPropertyList::serialize(archive, QRXPropertyList::Format::Binary);
}

QRXResult<QByteArray> QRXKeyedArchiver::archivedData(const QRXCoding &root)
{
    // The root is wrapped without taking ownership.
    QRXObjectPtr alias(std::shared_ptr<QRXObject>(), const_cast<QRXCoding *>(&root));
    // The object only has to live until this returns: the result is plain bytes and keeps no
    // reference to it.
    return archivedData(QVariant::fromValue(alias));
}

// ---- unarchiver -------------------------------------------------------------------------------

struct QRXKeyedUnarchiver::Context
{
    // Shared by every nested unarchiver, so the same set applies at each depth.
    QSet<QString> allowedClasses;
    std::optional<QRXError> error;
};

// Reads the fields of one map; `depth` is the level at which the values of those fields are
// decoded.
QRXKeyedUnarchiver::QRXKeyedUnarchiver(std::shared_ptr<Context> context, QVariantMap fields, int depth)
    : m_context(std::move(context))
    , m_fields(std::move(fields))
    , m_depth(depth)
{
}

QRXError QRXKeyedUnarchiver::formatError(const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(ErrorDomain), 2,
                                     QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."),
                                     reason);
}

// Keeps the first reason, since later failures tend to follow from it. It can be const because the
// error lives in the shared context, not in this object.
void QRXKeyedUnarchiver::failWithReason(const QString &reason) const
{
    if (!m_context->error)
        m_context->error = formatError(reason);
}

QVariant QRXKeyedUnarchiver::decodeValue(const QVariant &encoded, int depth) const
{
    // After the first failure every further decode gives nothing, so an object's initializer may
    // still run to its end but sees only absent values.
    if (m_context->error)
        return {};
    if (depth > kMaxObjectDepth) {
        failWithReason(QStringLiteral("objects nested too deeply"));
        return {};
    }
    // encodeValue wraps each list in a tagged map, so a bare one is refused. Other values that are
    // not maps are scalars and are returned as they are.
    if (encoded.typeId() == QMetaType::QVariantList) {
        failWithReason(QStringLiteral("an untagged array"));
        return {};
    }
    if (encoded.typeId() != QMetaType::QVariantMap)
        return encoded;

    const QVariantMap object = encoded.toMap();
    const QVariant classValue = object.value(kClassKey);
    if (classValue.typeId() != QMetaType::QString) {
        failWithReason(QStringLiteral("an object without a class name"));
        return {};
    }
    const QString className = classValue.toString();
    if (className == kUrlClass) {
        const QVariant text = object.value(kUrlKey);
        if (text.typeId() != QMetaType::QString) {
            failWithReason(QStringLiteral("a URL without its text"));
            return {};
        }
        // Text that does not parse gives an invalid QUrl and no error, so a class that needs a
        // usable URL must test it.
        return QRXFileName::urlFromText(text.toString(), QUrl::StrictMode);
    }
    if (className == kDictionaryClass) {
        const QVariant items = object.value(kObjectsKey);
        if (items.typeId() != QMetaType::QVariantMap) {
            failWithReason(QStringLiteral("a dictionary without its entries"));
            return {};
        }
        QVariantMap decoded;
        const QVariantMap map = items.toMap();
        // Stops at the first failure; the partly filled map is harmless, as unarchivedValue
        // returns the error in its place.
        for (auto it = map.constBegin(); it != map.constEnd() && !m_context->error; ++it)
            decoded.insert(it.key(), decodeValue(it.value(), depth + 1));
        return decoded;
    }
    if (className == kArrayClass) {
        const QVariant items = object.value(kObjectsKey);
        if (items.typeId() != QMetaType::QVariantList) {
            failWithReason(QStringLiteral("an array without its items"));
            return {};
        }
        QVariantList decoded;
        for (const QVariant &item : items.toList()) {
            decoded.append(decodeValue(item, depth + 1));
            if (m_context->error)
                break;
        }
        return decoded;
    }

    // The name is checked before the registry is asked and before any object is made. It must
    // match exactly: allowing a base class does not allow its subclasses. URLs, dictionaries and
    // arrays were handled above and need no permission.
    if (!m_context->allowedClasses.contains(className)) {
        failWithReason(QStringLiteral("the class %1 is not allowed here").arg(className));
        return {};
    }
    const QRXClass *cls = QRXClassRegistry::shared().classNamed(className);
    if (!cls || !cls->supportsCoding()) {
        failWithReason(QStringLiteral("the class %1 cannot be decoded").arg(className));
        return {};
    }
    // The object's own map (no copy): its "$class" is no field of the class.
    const QRXKeyedUnarchiver nested(m_context, object, depth + 1);
    QRXObjectPtr instance = cls->newInstanceWithCoder(nested);
    // An initializer can return an object although one of its fields failed to decode, so the
    // error is tested first and such an object is dropped.
    if (m_context->error)
        return {};
    if (!instance) {
        failWithReason(QStringLiteral("the class %1 refused the archive").arg(className));
        return {};
    }
    return QVariant::fromValue(instance);
}

// Tells only that the key is present; decoding its value may still fail.
bool QRXKeyedUnarchiver::containsValueForKey(const QString &key) const
{
    return key != kClassKey && m_fields.contains(key);
}

// A missing key gives an invalid value and is no error, so optional fields need no check
// beforehand.
QVariant QRXKeyedUnarchiver::decodeObject(const QString &key) const
{
    const auto it = m_fields.constFind(key);
    if (it == m_fields.constEnd() || key == kClassKey)
        return {};
    return decodeValue(it.value(), m_depth);
}

// A missing key gives a default T without an error, while a value of another type fails the whole
// archive. Nothing is converted: the integer 5 under a key read as a string is an error, not "5".
template <class T>
T QRXKeyedUnarchiver::typed(const QString &key, QMetaType::Type type) const
{
    const QVariant value = decodeObject(key);
    if (!value.isValid())
        return T();
    if (value.typeId() != type) {
        failWithReason(QStringLiteral("the value for \"%1\" has the wrong type").arg(key));
        return T();
    }
    return value.value<T>();
}

QString QRXKeyedUnarchiver::decodeString(const QString &key) const
{
    return typed<QString>(key, QMetaType::QString);
}

QUrl QRXKeyedUnarchiver::decodeUrl(const QString &key) const
{
    return typed<QUrl>(key, QMetaType::QUrl);
}

// Returns the text exactly as stored, without parsing it as decodeUrl does. Going through
// decodeValue would lose that text, so the tag and the types are checked here by hand.
QString QRXKeyedUnarchiver::decodeUrlText(const QString &key) const
{
    const auto it = m_fields.constFind(key);
    if (it == m_fields.constEnd() || key == kClassKey || m_context->error)
        return {};
    // On a value that is no map this gives an empty one, so the lookup can come before the type
    // check.
    const QVariantMap object = it.value().toMap();
    const QVariant text = object.value(kUrlKey);
    if (it.value().typeId() != QMetaType::QVariantMap || object.value(kClassKey).toString() != kUrlClass
        || text.typeId() != QMetaType::QString) {
        failWithReason(QStringLiteral("the value for \"%1\" has the wrong type").arg(key));
        return {};
    }
    return text.toString();
}

QDateTime QRXKeyedUnarchiver::decodeDate(const QString &key) const
{
    return typed<QDateTime>(key, QMetaType::QDateTime);
}

QByteArray QRXKeyedUnarchiver::decodeData(const QString &key) const
{
    return typed<QByteArray>(key, QMetaType::QByteArray);
}

// The entries are already decoded but may be any scalar, container or allowed object, so the
// caller has to check their types. The same goes for the items of decodeArray.
QVariantMap QRXKeyedUnarchiver::decodeDictionary(const QString &key) const
{
    return typed<QVariantMap>(key, QMetaType::QVariantMap);
}

QVariantList QRXKeyedUnarchiver::decodeArray(const QString &key) const
{
    return typed<QVariantList>(key, QMetaType::QVariantList);
}

bool QRXKeyedUnarchiver::decodeBool(const QString &key) const
{
    const QVariant value = decodeObject(key);
    if (!value.isValid())
        return false;
    // Integers are accepted too: 0 reads as false, any other number as true.
    if (value.typeId() != QMetaType::Bool && value.typeId() != QMetaType::LongLong) {
        failWithReason(QStringLiteral("the value for \"%1\" is not a boolean").arg(key));
        return false;
    }
    return value.toBool();
}

qint64 QRXKeyedUnarchiver::decodeInt64(const QString &key) const
{
    const QVariant value = decodeObject(key);
    if (!value.isValid())
        return 0;
    // A boolean reads as 0 or 1. A floating-point value is refused even when whole, so 2.0 is an
    // error and is never rounded.
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Bool) {
        failWithReason(QStringLiteral("the value for \"%1\" is not an integer").arg(key));
        return 0;
    }
    return value.toLongLong();
}

double QRXKeyedUnarchiver::decodeDouble(const QString &key) const
{
    const QVariant value = decodeObject(key);
    if (!value.isValid())
        return 0;
    // Integers are accepted and converted; beyond 2^53 a double cannot hold each one, so
    // 9007199254740993 reads as 9007199254740992. Booleans are refused, unlike in decodeInt64.
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::LongLong) {
        failWithReason(QStringLiteral("the value for \"%1\" is not a number").arg(key));
        return 0;
    }
    return value.toDouble();
}

QRXResult<QVariant> QRXKeyedUnarchiver::unarchivedValue(const QByteArray &data, const QSet<QString> &allowedClasses)
{
    const auto plist = QRXPropertyList::deserialize(data);
    if (!plist)
        return plist.error();
    const QVariantMap archive = plist.value().toMap();
    // toMap() gives an empty map for any other type, so the lookup is harmless and the type is
    // tested alongside the archiver's name.
    if (plist.value().typeId() != QMetaType::QVariantMap || archive.value(kArchiverKey).toString() != kArchiverName)
        return formatError(QStringLiteral("not a keyed archive"));
    const QVariant top = archive.value(kTopKey);
    if (top.typeId() != QMetaType::QVariantMap || !top.toMap().contains(kRootKey))
        return formatError(QStringLiteral("the archive has no root object"));

    auto context = std::make_shared<Context>();
    context->allowedClasses = allowedClasses;
    // The "$top" map is read like an object's fields at depth 0, which puts the root value at the
    // same depth archivedData gave it.
    const QRXKeyedUnarchiver root(context, top.toMap(), 0);
    QVariant value = root.decodeObject(kRootKey);
    // Tested before the value is used, because a failed container can still come back partly
    // filled.
    if (context->error)
        return *context->error;
    return value;
}

} // namespace qrx
