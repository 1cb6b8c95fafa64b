/*
 * Holds a folder's name and id and converts them to and from the map form, which serves both
 * service replies and the saved profile. What serializeToDictionary writes, fromJSON reads back.
 */
#include "BoxFolderInfo.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "BoxJSON.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

BoxFolderInfo::BoxFolderInfo()
    : name(QStringLiteral(NEVER_TRANSLATE("Box")))
    , id(QLatin1String(rootID))
{
}

BoxFolderInfo::BoxFolderInfo(QString folderName, QString folderID)
    : name(std::move(folderName))
    , id(std::move(folderID))
{
}

// Other keys in the map are ignored, so a full folder entry from the service works as well as the
// two-key saved form.
std::shared_ptr<BoxFolderInfo> BoxFolderInfo::fromJSON(const std::optional<QVariantMap> &json)
{
    if (!json || json->isEmpty())
        return nullptr;
    const QVariant folderName = json->value(QLatin1String(nameKey));
    const QVariant folderID = json->value(QLatin1String(idKey));
    if (!JSONReplyReader::isString(folderName) || !JSONReplyReader::isString(folderID))
        return nullptr;
    return std::make_shared<BoxFolderInfo>(folderName.toString(), folderID.toString());
}

// Makes a new object on each call, so compare folders by id, not by pointer.
std::shared_ptr<BoxFolderInfo> BoxFolderInfo::root()
{
    return std::make_shared<BoxFolderInfo>();
}

QVariantMap BoxFolderInfo::serializeToDictionary() const
{
    return {{QLatin1String(nameKey), name}, {QLatin1String(idKey), id}};
}

QString BoxFolderInfo::description() const
{
    return name + QLatin1Char(':') + id;
}

// Only the id counts; a root whose name has been cleared is still the root.
bool BoxFolderInfo::isRoot() const
{
    return id == QLatin1String(rootID);
}

} // namespace qrx
