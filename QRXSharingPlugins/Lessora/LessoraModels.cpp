#include "LessoraModels.h"

#include "LessoraStrings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSysInfo>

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
        if (!value.isDouble() || !(number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            || number != double(qint64(number))) {
            fail(kTypeMismatch, name);
            return 0;
        }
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

    template <class T>
    QRXResult<T> result(T record) const
    {
        if (m_error)
            return *m_error;
        return record;
    }

private:
    bool failed() const { return m_error.has_value(); }
    void fail(qint64 code, const char *name) { m_error = lessoraDecodingError(code, key(name)); }

    const QJsonObject &m_object;
    std::optional<QRXError> m_error;
};

void put(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(key(name), *value);
}

template <class T>
void putArray(QJsonObject &object, const char *name, const std::optional<QList<T>> &values)
{
    if (!values)
        return;
    QJsonArray array;
    for (const T &value : *values)
        array.append(value.toJSON());
    object.insert(key(name), array);
}

template <class T>
QRXResult<T> decodeBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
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

// Location

QRXResult<Location> Location::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    Location record;
    record.product = reader.optionalString("product");
    record.displayName = reader.optionalString("displayName");
    record.baseUrl = reader.optionalString("baseUrl");
    return reader.result(std::move(record));
}

QRXResult<Location> Location::decode(const QByteArray &bytes)
{
    return decodeBytes<Location>(bytes);
}

QJsonObject Location::toJSON() const
{
    QJsonObject object;
    put(object, "product", product);
    put(object, "displayName", displayName);
    put(object, "baseUrl", baseUrl);
    return object;
}

// EntitlementsLocations

QRXResult<EntitlementsLocations> EntitlementsLocations::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    EntitlementsLocations record;
    record.product = reader.optionalString("product");
    record.locations = reader.optionalArray<Location>("locations");
    return reader.result(std::move(record));
}

QRXResult<EntitlementsLocations> EntitlementsLocations::decode(const QByteArray &bytes)
{
    return decodeBytes<EntitlementsLocations>(bytes);
}

QJsonObject EntitlementsLocations::toJSON() const
{
    QJsonObject object;
    put(object, "product", product);
    putArray(object, "locations", locations);
    return object;
}

// EntitlementsLocationsResponse

QRXResult<EntitlementsLocationsResponse> EntitlementsLocationsResponse::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    EntitlementsLocationsResponse record;
    record.entitlementLocations = reader.optionalArray<EntitlementsLocations>("entitlementLocations");
    return reader.result(std::move(record));
}

QRXResult<EntitlementsLocationsResponse> EntitlementsLocationsResponse::decode(const QByteArray &bytes)
{
    return decodeBytes<EntitlementsLocationsResponse>(bytes);
}

QJsonObject EntitlementsLocationsResponse::toJSON() const
{
    QJsonObject object;
    putArray(object, "entitlementLocations", entitlementLocations);
    return object;
}

// LessoraInstance

QRXResult<LessoraInstance> LessoraInstance::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    LessoraInstance record;
    record.InstanceDescription = reader.requiredString("InstanceDescription");
    record.TenantId = reader.requiredString("TenantId");
    record.ClientId = reader.requiredString("ClientId");
    return reader.result(std::move(record));
}

QRXResult<LessoraInstance> LessoraInstance::decode(const QByteArray &bytes)
{
    return decodeBytes<LessoraInstance>(bytes);
}

QJsonObject LessoraInstance::toJSON() const
{
    return {{key("InstanceDescription"), InstanceDescription}, {key("TenantId"), TenantId}, {key("ClientId"), ClientId}};
}

// LessoraCreateMediaRequest

QRXResult<LessoraCreateMediaRequest> LessoraCreateMediaRequest::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    LessoraCreateMediaRequest record;
    record.Description = reader.optionalString("description");
    record.title = reader.optionalString("title");
    record.parentFolderHash = reader.optionalString("parentFolderHash");
    record.privacy = reader.optionalString("privacy");
    record.transcriptionOption = reader.optionalString("transcriptionOption");
    record.mediaFileId = reader.optionalString("mediaFileId");
    return reader.result(std::move(record));
}

QRXResult<LessoraCreateMediaRequest> LessoraCreateMediaRequest::decode(const QByteArray &bytes)
{
    return decodeBytes<LessoraCreateMediaRequest>(bytes);
}

QJsonObject LessoraCreateMediaRequest::toJSON() const
{
    QJsonObject object;
    put(object, "description", Description);
    put(object, "title", title);
    put(object, "parentFolderHash", parentFolderHash);
    put(object, "privacy", privacy);
    put(object, "transcriptionOption", transcriptionOption);
    put(object, "mediaFileId", mediaFileId);
    return object;
}

// LessoraOwner

QRXResult<LessoraOwner> LessoraOwner::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    LessoraOwner record;
    record.VelmarineId = reader.optionalString("VelmarineId");
    record.DisplayName = reader.optionalString("DisplayName");
    record.LastAccess = reader.optionalString("LastAccess");
    record.FirstAccess = reader.optionalString("FirstAccess");
    record.EmailAddress = reader.optionalString("EmailAddress");
    return reader.result(std::move(record));
}

QRXResult<LessoraOwner> LessoraOwner::decode(const QByteArray &bytes)
{
    return decodeBytes<LessoraOwner>(bytes);
}

QJsonObject LessoraOwner::toJSON() const
{
    QJsonObject object;
    put(object, "VelmarineId", VelmarineId);
    put(object, "DisplayName", DisplayName);
    put(object, "LastAccess", LastAccess);
    put(object, "FirstAccess", FirstAccess);
    put(object, "EmailAddress", EmailAddress);
    return object;
}

// LessoraMedia

QRXResult<LessoraMedia> LessoraMedia::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    LessoraMedia record;
    record.QuizId = reader.optionalString("QuizId");
    record.ViewCount = reader.requiredInteger("ViewCount");
    record.UploadDateTime = reader.optionalString("UploadDateTime");
    record.StorageFileId = reader.optionalString("StorageFileId");
    record.ShareDateTime = reader.optionalString("ShareDateTime");
    record.Owner = reader.optionalObject<LessoraOwner>("Owner");
    record.ParentFolder = reader.optionalString("ParentFolder");
    record.OriginalStorageFileId = reader.optionalString("OriginalStorageFileId");
    record.Title = reader.optionalString("Title");
    record.Privacy = reader.optionalString("Privacy");
    record.Hash = reader.optionalString("Hash");
    return reader.result(std::move(record));
}

QRXResult<LessoraMedia> LessoraMedia::decode(const QByteArray &bytes)
{
    return decodeBytes<LessoraMedia>(bytes);
}

QJsonObject LessoraMedia::toJSON() const
{
    QJsonObject object;
    put(object, "QuizId", QuizId);
    object.insert(key("ViewCount"), ViewCount);
    put(object, "UploadDateTime", UploadDateTime);
    put(object, "StorageFileId", StorageFileId);
    put(object, "ShareDateTime", ShareDateTime);
    if (Owner)
        object.insert(key("Owner"), Owner->toJSON());
    put(object, "ParentFolder", ParentFolder);
    put(object, "OriginalStorageFileId", OriginalStorageFileId);
    put(object, "Title", Title);
    put(object, "Privacy", Privacy);
    put(object, "Hash", Hash);
    return object;
}

// QRXProductInfo

QRXProductInfo::QRXProductInfo(const std::optional<QString> &productName, const std::optional<QString> &version)
    : product(productName)
    , productVersion(version)
    , platform(QStringLiteral(NEVER_TRANSLATE("MACOS")))
    , platformVersion(operatingSystemVersion())
{
}

QRXResult<QRXProductInfo> QRXProductInfo::fromJSON(const QJsonObject &object)
{
    Reader reader(object);
    QRXProductInfo record(reader.optionalString("product"), reader.optionalString("productVersion"));
    record.platform = reader.optionalString("platform");
    record.platformVersion = reader.optionalString("platformVersion");
    return reader.result(std::move(record));
}

QRXResult<QRXProductInfo> QRXProductInfo::decode(const QByteArray &bytes)
{
    return decodeBytes<QRXProductInfo>(bytes);
}

QJsonObject QRXProductInfo::toJSON() const
{
    QJsonObject object;
    put(object, "product", product);
    put(object, "productVersion", productVersion);
    put(object, "platform", platform);
    put(object, "platformVersion", platformVersion);
    return object;
}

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
