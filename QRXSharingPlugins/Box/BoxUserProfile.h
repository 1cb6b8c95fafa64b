#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The signed-in user as the service describes it.
class BoxUserProfile
{
public:
    // None without a dictionary, or unless "login" and "id" are both strings.
    static std::optional<BoxUserProfile> fromJSON(const std::optional<QVariantMap> &json);

    QString emailAddress;
    QString userID;
};

} // namespace qrx
