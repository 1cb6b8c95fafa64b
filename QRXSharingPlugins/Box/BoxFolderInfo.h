#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qrx {

// One folder of the account. Passed around by reference (shared_ptr): signing out empties the
// profile's folder object itself. Plain construction gives the root folder, "Box" with id "0".
class BoxFolderInfo
{
public:
    static constexpr char nameKey[] = "name";
    static constexpr char idKey[] = "id";
    static constexpr char rootID[] = "0";

    BoxFolderInfo();
    BoxFolderInfo(QString name, QString id);

    // A folder from its JSON or dictionary form; null without a dictionary, for an empty one, or
    // when "name" or "id" is missing or not a string.
    static std::shared_ptr<BoxFolderInfo> fromJSON(const std::optional<QVariantMap> &json);
    static std::shared_ptr<BoxFolderInfo> root();

    QVariantMap serializeToDictionary() const;
    // "name:id".
    QString description() const;
    bool isRoot() const;

    QString name;
    QString id;
};

using BoxFolderInfoPtr = std::shared_ptr<BoxFolderInfo>;

} // namespace qrx
