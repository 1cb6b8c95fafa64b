/*
 * Reads user details out of Slack's JSON replies, testing the type of each value before using it,
 * so a malformed reply gives no profile or an empty name instead of converted data.
 */
#include "SlackUserProfile.h"

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx {

std::optional<SlackUserProfile> SlackUserProfile::fromJson(const std::optional<QVariantMap> &json)
{
    if (!json || json->isEmpty())
        return std::nullopt;
    const QVariant profile = json->value(QStringLiteral(NEVER_TRANSLATE("profile")));
    if (profile.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant realName = profile.toMap().value(QStringLiteral(NEVER_TRANSLATE("real_name")));
    const QVariant email = profile.toMap().value(QStringLiteral(NEVER_TRANSLATE("email")));
    // Both must be strings: a reply with "real_name" but no "email" gives none. Empty strings
    // pass.
    if (realName.typeId() != QMetaType::QString || email.typeId() != QMetaType::QString)
        return std::nullopt;
    SlackUserProfile user;
    user.m_displayName = realName.toString();
    user.m_emailAddress = email.toString();
    return user;
}

// Each early return leaves the name empty, so callers need no separate error path.
SlackUserInfo::SlackUserInfo(const std::optional<QVariantMap> &json)
{
    if (!json)
        return;
    const QVariant user = json->value(QStringLiteral(NEVER_TRANSLATE("user")));
    if (user.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant realName = user.toMap().value(QStringLiteral(NEVER_TRANSLATE("real_name")));
    if (realName.typeId() == QMetaType::QString)
        m_displayName = realName.toString();
}

} // namespace qrx
