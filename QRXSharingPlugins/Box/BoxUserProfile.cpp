#include "BoxUserProfile.h"

#include "BoxJSON.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

std::optional<BoxUserProfile> BoxUserProfile::fromJSON(const std::optional<QVariantMap> &json)
{
    if (!json)
        return std::nullopt;
    const QVariant login = json->value(QStringLiteral(NEVER_TRANSLATE("login")));
    const QVariant id = json->value(QStringLiteral(NEVER_TRANSLATE("id")));
    if (!box::isJSONString(login) || !box::isJSONString(id))
        return std::nullopt;
    return BoxUserProfile{login.toString(), id.toString()};
}

} // namespace qrx
