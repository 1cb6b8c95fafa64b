#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The signed-in user, from a users.profile.get reply.
class SlackUserProfile
{
public:
    // None unless the reply's "profile" object holds "real_name" and "email" as strings.
    static std::optional<SlackUserProfile> fromJson(const std::optional<QVariantMap> &json);

    QString displayName() const { return m_displayName; }
    QString emailAddress() const { return m_emailAddress; }

private:
    QString m_displayName;
    QString m_emailAddress;
};

// Another user, from a users.info reply: its readable name, empty without a usable reply.
class SlackUserInfo
{
public:
    explicit SlackUserInfo(const std::optional<QVariantMap> &json);

    QString displayName() const { return m_displayName; }

private:
    QString m_displayName;
};

} // namespace qrx
