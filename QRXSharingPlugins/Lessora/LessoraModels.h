#pragma once

#include <QRXSharing/Platform/QRXResult.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The records exchanged with the entitlements service and with a platform instance. Keys are
// matched case-sensitively; keys a record does not know are ignored. An optional field may be
// missing or null; a required one must be present, non-null and of its type, or the whole reply
// fails to decode (NSCocoaErrorDomain 4865 for a missing or null value, 4864 for a wrong type or
// bytes that are not one JSON object). Encoding leaves unset optional fields out.
//
// Every record offers
//     static QRXResult<T> fromJSON(const QJsonObject &object);
//     static QRXResult<T> decode(const QByteArray &bytes);
//     QJsonObject toJSON() const;
// and asDictionary() (below) turns one into a dictionary of its set fields.

// One place where the account may publish.
struct Location
{
    std::optional<QString> product;
    std::optional<QString> displayName;
    std::optional<QString> baseUrl;

    static QRXResult<Location> fromJSON(const QJsonObject &object);
    static QRXResult<Location> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
    bool operator==(const Location &) const = default;
};

// One entitlement of the account with its locations.
struct EntitlementsLocations
{
    std::optional<QString> product;
    std::optional<QList<Location>> locations;

    static QRXResult<EntitlementsLocations> fromJSON(const QJsonObject &object);
    static QRXResult<EntitlementsLocations> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The body of the entitlement-locations reply.
struct EntitlementsLocationsResponse
{
    std::optional<QList<EntitlementsLocations>> entitlementLocations;

    static QRXResult<EntitlementsLocationsResponse> fromJSON(const QJsonObject &object);
    static QRXResult<EntitlementsLocationsResponse> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The products whose locations the output uses.
struct EntitlementsProduct
{
    static QString LessoraPro() { return QStringLiteral("LessoraPro"); }
    static QString LessoraEnterprise() { return QStringLiteral("LessoraEnterprise"); }
};

// The instance-information reply; every field is required.
struct LessoraInstance
{
    QString InstanceDescription;
    QString TenantId;
    QString ClientId;

    static QRXResult<LessoraInstance> fromJSON(const QJsonObject &object);
    static QRXResult<LessoraInstance> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The body of the create-media request. The description travels under "description".
struct LessoraCreateMediaRequest
{
    std::optional<QString> Description;
    std::optional<QString> title;
    std::optional<QString> parentFolderHash;
    std::optional<QString> privacy;
    std::optional<QString> transcriptionOption;
    std::optional<QString> mediaFileId;

    static QRXResult<LessoraCreateMediaRequest> fromJSON(const QJsonObject &object);
    static QRXResult<LessoraCreateMediaRequest> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The owner inside a media reply.
struct LessoraOwner
{
    std::optional<QString> VelmarineId;
    std::optional<QString> DisplayName;
    std::optional<QString> LastAccess;
    std::optional<QString> FirstAccess;
    std::optional<QString> EmailAddress;

    static QRXResult<LessoraOwner> fromJSON(const QJsonObject &object);
    static QRXResult<LessoraOwner> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The create-media reply; only ViewCount is required.
struct LessoraMedia
{
    std::optional<QString> QuizId;
    qint64 ViewCount = 0;
    std::optional<QString> UploadDateTime;
    std::optional<QString> StorageFileId;
    std::optional<QString> ShareDateTime;
    std::optional<LessoraOwner> Owner;
    std::optional<QString> ParentFolder;
    std::optional<QString> OriginalStorageFileId;
    std::optional<QString> Title;
    std::optional<QString> Privacy;
    std::optional<QString> Hash;

    static QRXResult<LessoraMedia> fromJSON(const QJsonObject &object);
    static QRXResult<LessoraMedia> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;
};

// The host product and platform that create a media record.
struct QRXProductInfo
{
    // Stores both unchanged; the platform is "MACOS" and its version the running system's,
    // always as major.minor.patch.
    QRXProductInfo(const std::optional<QString> &product, const std::optional<QString> &productVersion);

    std::optional<QString> product;
    std::optional<QString> productVersion;
    std::optional<QString> platform;
    std::optional<QString> platformVersion;

    static QRXResult<QRXProductInfo> fromJSON(const QJsonObject &object);
    static QRXResult<QRXProductInfo> decode(const QByteArray &bytes);
    QJsonObject toJSON() const;

    // The value of the "QrxProductInfo" header: key=value pairs of the set fields joined by ",".
    QString headerValue() const;
    // The running system's version as major.minor.patch.
    static QString operatingSystemVersion();
};

// The record's set fields under their JSON keys, nested records as nested dictionaries.
template <class T>
QRXResult<QVariantMap> asDictionary(const T &record)
{
    return record.toJSON().toVariantMap();
}

// A decoding failure: NSCocoaErrorDomain 4865 (value missing) or 4864 (wrong type, bad data).
QRXError lessoraDecodingError(qint64 code, const QString &key);

} // namespace qrx
