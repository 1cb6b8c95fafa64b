/*
 * Creates conversation objects from the service's JSON or from stored settings, and gives them
 * back as settings or display text. fromJson() filters out conversations that cannot be posted to,
 * settles type and name, and for a direct message asks SlackAPI for the user's readable name,
 * which arrives later and is announced by a notification. fromDictionary() and
 * serializeToDictionary() use the same keys and need no network. Objects are shared, so a late
 * name shows up for every holder of the pointer.
 */
#include "SlackChannel.h"

#include "SlackAPI.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXNotificationCenter.h>

namespace qrx {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// A JSON field counts as a boolean only when it holds true or false.
std::optional<bool> boolField(const QVariantMap &json, const char *name)
{
    return JSONReplyReader::boolean(json.value(key(name)));
}

std::optional<QString> stringField(const QVariantMap &json, const char *name)
{
    return JSONReplyReader::string(json.value(key(name)));
}

} // namespace

std::optional<ChannelType> channelTypeFromRawValue(qint64 rawValue)
{
    // Checked at full 64-bit width before the cast: 4294967296 would otherwise be cut down to 0
    // and pass for a public channel.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<ChannelType>(rawValue);
}

QString SlackChannel::nameRefreshNotification()
{
    return QStringLiteral(NEVER_TRANSLATE("slackChannelNameRefreshNotification"));
}

// Public because std::make_shared has to call it; the private tag type points callers to the two
// factory functions.
SlackChannel::SlackChannel(Private, QString channelId, ChannelType type, bool starred, QString name)
    : m_channelId(std::move(channelId))
    , m_type(type)
    , m_starred(starred)
    , m_name(std::move(name))
{
}

SlackChannelPtr SlackChannel::fromJson(const std::optional<QVariantMap> &json, const QString &authToken)
{
    if (!json || json->isEmpty())
        return nullptr;
    // Compares an optional with a value, so only an explicit false rejects the conversation; an
    // absent field passes. The two checks below likewise need an explicit true.
    if (boolField(*json, NEVER_TRANSLATE("is_open")) == false)
        return nullptr;
    if (boolField(*json, NEVER_TRANSLATE("is_thread_only")) == true)
        return nullptr;
    if (boolField(*json, NEVER_TRANSLATE("is_read_only")) == true)
        return nullptr;

    std::optional<QString> name = stringField(*json, NEVER_TRANSLATE("name"));
    const std::optional<QString> id = stringField(*json, NEVER_TRANSLATE("id"));
    ChannelType type = ChannelType::publicChannel;
    std::optional<QString> userId;

    // The order decides when several flags are set: a conversation marked both is_mpim and
    // is_private becomes a multi-person direct message.
    if (boolField(*json, NEVER_TRANSLATE("is_mpim")) == true) {
        type = ChannelType::multiDirect;
        const QVariant purpose = json->value(key(NEVER_TRANSLATE("purpose")));
        if (purpose.typeId() == QMetaType::QVariantMap) {
            // The purpose text takes the place of the name; without such text the name field is
            // kept.
            if (auto value = stringField(purpose.toMap(), NEVER_TRANSLATE("value")))
                name = value;
        }
    } else if (boolField(*json, NEVER_TRANSLATE("is_im")) == true) {
        type = ChannelType::directMessage;
        // The user's id serves as the name until the lookup answers, so "@U123" may be shown at
        // first. It also lets a direct message without a name field pass the check below.
        userId = stringField(*json, NEVER_TRANSLATE("user"));
        if (userId)
            name = userId;
    } else if (boolField(*json, NEVER_TRANSLATE("is_private")) == true) {
        type = ChannelType::privateChannel;
    }

    if (!name || !id)
        return nullptr;
    auto channel = std::make_shared<SlackChannel>(Private{}, *id, type, false, *name);
    // Can only happen once the shared pointer exists, because the lookup calls shared_from_this(),
    // which throws in the constructor.
    if (userId)
        channel->lookUpUserName(authToken, *userId);
    return channel;
}

void SlackChannel::lookUpUserName(const QString &authToken, const QString &userId)
{
    // The request keeps the conversation alive until the name has arrived.
    SlackAPI::getUserInfo(authToken, userId, [self = shared_from_this()](const SlackUserInfo &user) {
        // The name is set before the notification goes out, so observers that read displayName()
        // get the new one.
        self->m_name = user.displayName();
        QRXNotificationCenter::defaultCenter().postNotification(nameRefreshNotification());
    });
}

SlackChannelPtr SlackChannel::fromDictionary(const QVariantMap &dictionary)
{
    const QVariant name = dictionary.value(key(channelNameKey));
    const QVariant id = dictionary.value(key(channelIdKey));
    if (name.typeId() != QMetaType::QString || id.typeId() != QMetaType::QString)
        return nullptr;
    const QVariant starred = dictionary.value(key(channelStarredKey));
    const QVariant rawType = dictionary.value(key(channelTypeKey));
    // Remains the type when the stored value is absent, a real number or out of range: 2 gives a
    // direct message, 7 a public channel.
    ChannelType type = ChannelType::publicChannel;
    // A stored integer; a real number is not a type.
    if (const std::optional<qint64> raw = JSONReplyReader::integer(rawType); raw && rawType.typeId() != QMetaType::Double)
        type = channelTypeFromRawValue(*raw).value_or(ChannelType::publicChannel);
    return std::make_shared<SlackChannel>(Private{}, id.toString(), type,
                                          starred.typeId() == QMetaType::Bool && starred.toBool(), name.toString());
}

QVariantMap SlackChannel::serializeToDictionary() const
{
    // The bare name is stored, without "#" or "@"; displayName() adds the sign, so storing its
    // result would give "##general" after reading it back.
    return {{key(channelNameKey), m_name},
            {key(channelIdKey), m_channelId},
            {key(channelTypeKey), qint64(m_type)},
            {key(channelStarredKey), m_starred}};
}

QString SlackChannel::displayName() const
{
    // There is no default case, so compilers that check enum switches can point here when a type
    // is added.
    switch (m_type) {
    case ChannelType::publicChannel:
        return QLatin1Char('#') + m_name;
    case ChannelType::directMessage:
        return QLatin1Char('@') + m_name;
    case ChannelType::privateChannel:
    case ChannelType::multiDirect:
        break;
    }
    return m_name;
}

QString SlackChannel::description() const
{
    return QLatin1Char('\n') + displayName() + QLatin1String(" - ") + m_channelId + QLatin1String(" - star?: ")
           + (m_starred ? QLatin1String("true") : QLatin1String("false"));
}

} // namespace qrx
