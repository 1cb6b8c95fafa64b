/*
 * Turns the service's decoded JSON answer into a user profile, or into none when the answer is
 * unusable.
 */
#include "BoxUserProfile.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include "BoxJSON.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

std::optional<BoxUserProfile> BoxUserProfile::fromJSON(const std::optional<QVariantMap> &json)
{
    if (!json)
        return std::nullopt;
    const QVariant login = json->value(QStringLiteral(NEVER_TRANSLATE("login")));
    const QVariant id = json->value(QStringLiteral(NEVER_TRANSLATE("id")));
    if (!JSONReplyReader::isString(login) || !JSONReplyReader::isString(id))
        return std::nullopt;
    // Values follow the members' declaration order: "login" becomes emailAddress and "id" becomes
    // userID.
    return BoxUserProfile{login.toString(), id.toString()};
}

} // namespace qrx
