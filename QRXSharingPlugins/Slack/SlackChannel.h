#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qrx {

// The kind of a conversation; the raw values are stored in profile settings.
enum class ChannelType : qint32 { publicChannel = 0, privateChannel = 1, directMessage = 2, multiDirect = 3 };

// The case for a raw value, or none outside 0 to 3.
std::optional<ChannelType> channelTypeFromRawValue(qint64 rawValue);

// One conversation the user can post to. Built from a conversations.info object while the list
// loads, or from its settings form when a profile is read. Main thread only.
class SlackChannel : public std::enable_shared_from_this<SlackChannel>
{
    struct Private {};

public:
    // Posted on the default notification centre, without sender, when a direct message's readable
    // name has arrived after the list was built: "slackChannelNameRefreshNotification".
    static QString nameRefreshNotification();

    // A conversation from a conversations.info object, or null when it is missing, closed,
    // thread-only, read-only, or lacks a name or an id. A direct message starts a users.info
    // lookup with the token; its answer replaces the name and posts nameRefreshNotification().
    static std::shared_ptr<SlackChannel> fromJson(const std::optional<QVariantMap> &json, const QString &authToken);
    // A conversation from its settings form, or null without a name or an id. Starts no lookup.
    static std::shared_ptr<SlackChannel> fromDictionary(const QVariantMap &dictionary);

    SlackChannel(Private, QString channelId, ChannelType type, bool starred, QString name);

    QVariantMap serializeToDictionary() const;

    // "#name" for a public channel, "@name" for a direct message, the bare name otherwise.
    QString displayName() const;
    // A line feed, then "displayName - channelId - star?: true|false". Diagnostics only.
    QString description() const;

    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId) { m_channelId = channelId; }
    ChannelType type() const { return m_type; }
    void setType(ChannelType type) { m_type = type; }
    bool starred() const { return m_starred; }
    void setStarred(bool starred) { m_starred = starred; }

    static constexpr char channelNameKey[] = "channelName";
    static constexpr char channelIdKey[] = "channelId";
    static constexpr char channelTypeKey[] = "channelType";
    static constexpr char channelStarredKey[] = "channelStarred";

private:
    void lookUpUserName(const QString &authToken, const QString &userId);

    QString m_channelId;
    ChannelType m_type = ChannelType::publicChannel;
    bool m_starred = false;
    QString m_name;
};

using SlackChannelPtr = std::shared_ptr<SlackChannel>;
using SlackChannelList = QList<SlackChannelPtr>;

} // namespace qrx
