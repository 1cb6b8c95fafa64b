/*
 * Converts records to and from JSON from one key table per record, which pairs each JSON key with
 * a member. readRecord walks the table with a Reader that picks the rule for a field from its C++
 * type, and writeRecord walks the same table with the put overloads. Nested records come back
 * through their own fromJSON and toJSON, so a whole reply is handled by recursion. A new field
 * needs both a member and a table entry; without the entry it is neither read nor written.
 */
#include "LessoraModels.h"

#include "LessoraStrings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSysInfo>

#include <tuple>

namespace qrx {

namespace {

constexpr qint64 kValueNotFound = 4865;
constexpr qint64 kTypeMismatch = 4864;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Reads the fields of one object; the first failure sticks and the rest is skipped.
class Reader
{
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    // Gives nullopt both for an absent value and for a failure; only the stored error tells them
    // apart, so result() has to be asked at the end.
    std::optional<QString> optionalString(const char *name)
    {
        const QJsonValue value = m_object.value(key(name));
        if (failed() || value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            fail(kTypeMismatch, name);
            return std::nullopt;
        }
        return value.toString();
    }

    QString requiredString(const char *name)
    {
        const QJsonValue value = m_object.value(key(name));
        if (failed())
            return {};
        // A missing or null value and a value of the wrong type get different codes. An empty
        // string is neither and is accepted.
        if (value.isUndefined() || value.isNull()) {
            fail(kValueNotFound, name);
            return {};
        }
        if (!value.isString()) {
            fail(kTypeMismatch, name);
            return {};
        }
        return value.toString();
    }

    qint64 requiredInteger(const char *name)
    {
        const QJsonValue value = m_object.value(key(name));
        if (failed())
            return 0;
        if (value.isUndefined() || value.isNull()) {
            fail(kValueNotFound, name);
            return 0;
        }
        // A whole number within the signed 64-bit range (2^63 is the first one past it).
        const double number = value.toDouble();
        // The order of the tests matters: the cast to qint64 is defined only for a number in
        // range, so the range comes first. A string reads as 0 and passes the range, but
        // isDouble() rejects it. 3.0 is accepted as 3; 3.5 casts to 3, differs from 3.0 and fails.
        if (!value.isDouble() || !(number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            || number != double(qint64(number))) {
            fail(kTypeMismatch, name);
            return 0;
        }
        // Reads the integer itself and not the double above, which cannot hold every whole number
        // beyond 2^53.
        return value.toInteger();
    }

    template <class T>
    std::optional<T> optionalObject(const char *name)
    {
        const QJsonValue value = m_object.value(key(name));
        if (failed() || value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isObject()) {
            fail(kTypeMismatch, name);
            return std::nullopt;
        }
        QRXResult<T> decoded = T::fromJSON(value.toObject());
        if (!decoded) {
            // The nested record's error is kept as it is, so the key it names is the inner one: an
            // Owner whose DisplayName is a number reports "DisplayName", not "Owner".
            m_error = decoded.error();
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    template <class T>
    std::optional<QList<T>> optionalArray(const char *name)
    {
        const QJsonValue value = m_object.value(key(name));
        if (failed() || value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray()) {
            fail(kTypeMismatch, name);
            return std::nullopt;
        }
        QList<T> elements;
        for (const QJsonValue &element : value.toArray()) {
            // One element that is not an object, null included, fails the whole array under the
            // array's own key. An empty array succeeds and gives an empty list, which is not the
            // same as nullopt.
            if (!element.isObject()) {
                fail(kTypeMismatch, name);
                return std::nullopt;
            }
            QRXResult<T> decoded = T::fromJSON(element.toObject());
            if (!decoded) {
                m_error = decoded.error();
                return std::nullopt;
            }
            elements.append(std::move(decoded).value());
        }
        return elements;
    }

    // A field of a record's key table, read by its type: a required string or whole number, an
    // optional string, nested record or array of records.
    void read(const char *name, QString &field) { field = requiredString(name); }
    void read(const char *name, qint64 &field) { field = requiredInteger(name); }
    void read(const char *name, std::optional<QString> &field) { field = optionalString(name); }
    // Takes nested records only. An optional string prefers the plain overload above, and an
    // optional list the more specialized template below, so T needs a fromJSON here.
    template <class T>
    void read(const char *name, std::optional<T> &field)
    {
        field = optionalObject<T>(name);
    }
    template <class T>
    void read(const char *name, std::optional<QList<T>> &field)
    {
        field = optionalArray<T>(name);
    }

    // A failure replaces the whole record, so fields read before it never reach the caller.
    template <class T>
    QRXResult<T> result(T record) const
    {
        if (m_error)
            return *m_error;
        return record;
    }

private:
    bool failed() const { return m_error.has_value(); }
    // Overwrites any earlier error; the first one survives because the reading methods test
    // failed() before they call this.
    void fail(qint64 code, const char *name) { m_error = lessoraDecodingError(code, key(name)); }

    // A reference, not a copy: the object must outlive the Reader. readRecord meets this by
    // keeping the Reader inside its own call.
    const QJsonObject &m_object;
    std::optional<QRXError> m_error;
};

// Writes one field of a record's key table: a required one always, an optional one when set.
void put(QJsonObject &object, const char *name, const QString &value)
{
    object.insert(key(name), value);
}

void put(QJsonObject &object, const char *name, qint64 value)
{
    object.insert(key(name), value);
}

// An unset string leaves its key out and does not write null; a string that is set but empty is
// written.
void put(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(key(name), *value);
}

template <class T>
void put(QJsonObject &object, const char *name, const std::optional<T> &record)
{
    if (record)
        object.insert(key(name), record->toJSON());
}

template <class T>
void put(QJsonObject &object, const char *name, const std::optional<QList<T>> &records)
{
    // An unset list writes no key, while an empty one writes an empty array, so both survive a
    // round trip.
    if (!records)
        return;
    QJsonArray array;
    for (const T &record : *records)
        array.append(record.toJSON());
    object.insert(key(name), array);
}

// One entry of a record's key table: the JSON key and the member that holds its value.
template <class Record, class Value>
struct Field
{
    // Only the pointer is stored, so the name must live as long as the table; the tables use
    // string literals.
    const char *name;
    Value Record::*member;
};

// Deduces both types from the member pointer, so a table entry need not spell them out.
template <class Record, class Value>
constexpr Field<Record, Value> field(const char *name, Value Record::*member)
{
    return {name, member};
}

// A record before decoding fills it in.
template <class Record>
Record emptyRecord()
{
    return Record();
}

// QRXProductInfo has no default constructor. The one used here fills in the running system's
// platform, but the key table lists all four fields and reading assigns each, so a reply without
// "platform" ends with it unset and not as "MACOS".
template <>
QRXProductInfo emptyRecord<QRXProductInfo>()
{
    return QRXProductInfo(std::nullopt, std::nullopt);
}

// Decoding and encoding by a record's key table. Decoding reads the keys in the table's order, so
// the first failure in that order is the one reported; encoding writes what put() writes.
template <class Record, class... Values>
QRXResult<Record> readRecord(const QJsonObject &object, const std::tuple<Field<Record, Values>...> &keys)
{
    Reader reader(object);
    Record record = emptyRecord<Record>();
    // The fold over the comma operator runs from left to right, which is what ties the reported
    // failure to the table's order.
    std::apply([&](const auto &...entry) { (reader.read(entry.name, record.*entry.member), ...); }, keys);
    return reader.result(std::move(record));
}

template <class Record, class... Values>
QJsonObject writeRecord(const Record &record, const std::tuple<Field<Record, Values>...> &keys)
{
    QJsonObject object;
    // The table's order does not show in the output, because QJsonObject keeps its keys sorted.
    std::apply([&](const auto &...entry) { (put(object, entry.name, record.*entry.member), ...); }, keys);
    return object;
}

template <class T>
QRXResult<T> decodeBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with an array at the top is refused as well. There is no field to name, so the
    // error carries no key.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return lessoraDecodingError(kTypeMismatch, QString());
    return T::fromJSON(document.object());
}

} // namespace

QRXError lessoraDecodingError(qint64 code, const QString &codingKey)
{
    QVariantMap userInfo;
    if (!codingKey.isEmpty())
        userInfo.insert(QStringLiteral(NEVER_TRANSLATE("codingKey")), codingKey);
    return QRXError(QString::fromLatin1(lessora::kCocoaErrorDomain), code, userInfo);
}

// A record's fromJSON, decode and toJSON, all three driven by its key table.
#define QRX_LESSORA_RECORD(Record, keys)                                                                   \
    QRXResult<Record> Record::fromJSON(const QJsonObject &object) { return readRecord<Record>(object, keys); } \
    QRXResult<Record> Record::decode(const QByteArray &bytes) { return decodeBytes<Record>(bytes); }          \
    QJsonObject Record::toJSON() const { return writeRecord(*this, keys); }

// The key tables, one per record, in the order of its fields. Every key equals the field's name
// but the create-media request's "description" (field Description).

constexpr std::tuple locationKeys{field("product", &Location::product), field("displayName", &Location::displayName),
                                  field("baseUrl", &Location::baseUrl)};
// Each field is optional, so an empty object decodes to a Location with nothing set.
QRX_LESSORA_RECORD(Location, locationKeys)

constexpr std::tuple entitlementsLocationsKeys{field("product", &EntitlementsLocations::product),
                                               field("locations", &EntitlementsLocations::locations)};
QRX_LESSORA_RECORD(EntitlementsLocations, entitlementsLocationsKeys)

constexpr std::tuple entitlementsLocationsResponseKeys{
    field("entitlementLocations", &EntitlementsLocationsResponse::entitlementLocations)};
// Decoding goes three levels deep: the response, its entitlements and their locations. A wrong
// type in one location therefore fails the whole reply.
QRX_LESSORA_RECORD(EntitlementsLocationsResponse, entitlementsLocationsResponseKeys)

constexpr std::tuple lessoraInstanceKeys{field("InstanceDescription", &LessoraInstance::InstanceDescription),
                                         field("TenantId", &LessoraInstance::TenantId),
                                         field("ClientId", &LessoraInstance::ClientId)};
// The plain QString members make all three keys required. An empty object fails with 4865 for
// "InstanceDescription", the first in the table.
QRX_LESSORA_RECORD(LessoraInstance, lessoraInstanceKeys)

constexpr std::tuple lessoraCreateMediaRequestKeys{
    field("description", &LessoraCreateMediaRequest::Description), field("title", &LessoraCreateMediaRequest::title),
    field("parentFolderHash", &LessoraCreateMediaRequest::parentFolderHash),
    field("privacy", &LessoraCreateMediaRequest::privacy),
    field("transcriptionOption", &LessoraCreateMediaRequest::transcriptionOption),
    field("mediaFileId", &LessoraCreateMediaRequest::mediaFileId)};
QRX_LESSORA_RECORD(LessoraCreateMediaRequest, lessoraCreateMediaRequestKeys)

constexpr std::tuple lessoraOwnerKeys{field("VelmarineId", &LessoraOwner::VelmarineId),
                                      field("DisplayName", &LessoraOwner::DisplayName),
                                      field("LastAccess", &LessoraOwner::LastAccess),
                                      field("FirstAccess", &LessoraOwner::FirstAccess),
                                      field("EmailAddress", &LessoraOwner::EmailAddress)};
QRX_LESSORA_RECORD(LessoraOwner, lessoraOwnerKeys)

constexpr std::tuple lessoraMediaKeys{field("QuizId", &LessoraMedia::QuizId),
                                      field("ViewCount", &LessoraMedia::ViewCount),
                                      field("UploadDateTime", &LessoraMedia::UploadDateTime),
                                      field("StorageFileId", &LessoraMedia::StorageFileId),
                                      field("ShareDateTime", &LessoraMedia::ShareDateTime),
                                      field("Owner", &LessoraMedia::Owner),
                                      field("ParentFolder", &LessoraMedia::ParentFolder),
                                      field("OriginalStorageFileId", &LessoraMedia::OriginalStorageFileId),
                                      field("Title", &LessoraMedia::Title),
                                      field("Privacy", &LessoraMedia::Privacy),
                                      field("Hash", &LessoraMedia::Hash)};
// {"ViewCount": 0} is enough to decode. {"QuizId": 7} breaks two rules, a number for a string and
// no ViewCount, and reports 4864 for "QuizId", because that key comes first.
QRX_LESSORA_RECORD(LessoraMedia, lessoraMediaKeys)

constexpr std::tuple productInfoKeys{field("product", &QRXProductInfo::product),
                                     field("productVersion", &QRXProductInfo::productVersion),
                                     field("platform", &QRXProductInfo::platform),
                                     field("platformVersion", &QRXProductInfo::platformVersion)};
QRX_LESSORA_RECORD(QRXProductInfo, productInfoKeys)

#undef QRX_LESSORA_RECORD

// QRXProductInfo

QRXProductInfo::QRXProductInfo(const std::optional<QString> &productName, const std::optional<QString> &version)
    : product(productName)
    , productVersion(version)
    , platform(QStringLiteral(NEVER_TRANSLATE("MACOS")))
    , platformVersion(operatingSystemVersion())
{
}

// The pairs come in the sorted order of the JSON keys, not in the table's. Product "App" in
// version "2.1" on system 14.5 gives
// "platform=MACOS,platformVersion=14.5.0,product=App,productVersion=2.1". toString() fits because
// all four fields are strings; a number would come out empty.
QString QRXProductInfo::headerValue() const
{
    QStringList pairs;
    const QJsonObject object = toJSON();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + it.value().toString());
    return pairs.join(QLatin1Char(','));
}

QString QRXProductInfo::operatingSystemVersion()
{
    // Up to three leading numbers of the system's version; missing ones read as 0.
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int number = i < parts.size() ? parts.at(i).toInt(&ok) : 0;
        numbers.append(QString::number(ok && number >= 0 ? number : 0));
    }
    return numbers.join(QLatin1Char('.'));
}

} // namespace qrx
