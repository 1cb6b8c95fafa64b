/*
 * Checks how channels and users are built from service replies and from the stored settings form,
 * and which incomplete inputs are refused. Most cases only parse maps. A direct message is
 * different: creating it from a service object starts a lookup of the user, whose answer later
 * changes the display name and posts a notification. That test therefore needs its server route
 * and its notification counter in place before the channel is created.
 */
#include "SlackTestService.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharingPlugins/Slack/SlackChannel.h>
#include <QRXSharingPlugins/Slack/SlackUserProfile.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXLoopbackResponse;
using qrx::test::SlackTestService;

namespace {

// Text that is not a JSON object becomes an empty map instead of an error, so a typing mistake in
// a case would look like an empty reply.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

// Counts the name-refresh notifications while it lives.
class RefreshCounter
{
public:
    // The observer holds a pointer to this object, so a counter must stay where it was
    // constructed. It counts every such notification, whichever channel caused it.
    RefreshCounter()
        : m_token(QRXNotificationCenter::defaultCenter().addObserver(SlackChannel::nameRefreshNotification(),
                                                                     [this](const QRXNotification &) { ++count; }))
    {
    }
    // Without the removal, a notification posted later would write to a counter that no longer
    // exists.
    ~RefreshCounter() { QRXNotificationCenter::defaultCenter().removeObserver(m_token); }
    // Declared before the token, so it is already zero when the constructor registers the
    // observer.
    int count = 0;

private:
    QRXNotificationCenter::Token m_token;
};

// An id is required, and a direct message also needs its user. A channel is refused when it is
// marked read-only, thread-only or not open; a missing is_open counts as open, and so does the
// string "false", because it is not a boolean. A group message is also marked private, yet it must
// be recognised as multiDirect, with its purpose as display name if it has one.
TEST(SlackChannel, ConversationObjectsAreAcceptedOrRefused)
{
    const struct
    {
        const char *json;
        std::optional<ChannelType> type;   // none: refused
        const char *displayName;
    } cases[] = {
        {R"({"id":"C1","name":"general"})", ChannelType::publicChannel, "#general"},
        {R"({"id":"C1","name":"general","is_open":false})", std::nullopt, ""},
        {R"({"id":"C1","name":"general","is_open":true})", ChannelType::publicChannel, "#general"},
        {R"({"id":"C1","name":"general","is_open":"false"})", ChannelType::publicChannel, "#general"},
        {R"({"id":"C1","name":"general","is_read_only":true,"is_open":true})", std::nullopt, ""},
        {R"({"id":"C1","name":"general","is_thread_only":true})", std::nullopt, ""},
        {R"({"id":"G1","name":"mpdm-a","is_mpim":true,"is_private":true,"purpose":{"value":"Group messaging"}})",
         ChannelType::multiDirect, "Group messaging"},
        {R"({"id":"G1","name":"mpdm-a","is_mpim":true,"is_private":true})", ChannelType::multiDirect, "mpdm-a"},
        {R"({"id":"P1","name":"design","is_private":true})", ChannelType::privateChannel, "design"},
        {R"({"id":"D1","is_im":true})", std::nullopt, ""},
        {R"({"name":"general"})", std::nullopt, ""},
        {R"({})", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const SlackChannelPtr channel = SlackChannel::fromJson(json(c.json), QStringLiteral("T"));
        // Acceptance is settled first and fatally, because the type is only dereferenced for a
        // channel that exists.
        ASSERT_EQ(channel != nullptr, c.type.has_value());
        if (channel) {
            EXPECT_EQ(channel->type(), *c.type);
            EXPECT_EQ(channel->displayName(), QString::fromUtf8(c.displayName));
            EXPECT_FALSE(channel->starred());
        }
    }
    EXPECT_EQ(SlackChannel::fromJson(std::nullopt, QStringLiteral("T")), nullptr);
}

// A direct message shows the user id until the lookup ends: "@U1" first, then "@Ann Lee". If the
// lookup fails, the name becomes empty and just "@" remains, but the notification is posted all
// the same, so listeners refresh in either case.
TEST(SlackChannel, DirectMessageTakesTheUsersNameWhenTheLookupAnswers)
{
    const struct
    {
        QRXLoopbackResponse reply;
        const char *displayName;
    } cases[] = {
        {QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"user":{"real_name":"Ann Lee"}})")), "@Ann Lee"},
        {QRXLoopbackResponse::json(200, QByteArray(R"({"ok":false,"error":"user_not_found"})")), "@"},
        {QRXLoopbackResponse::drop(), "@"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.displayName);
        SlackTestService service;
        service.server.route("GET", QStringLiteral("/api/users.info"), c.reply);
        // Registered before the channel exists, because creating the channel starts the lookup
        // that leads to the notification.
        RefreshCounter refreshes;

        const SlackChannelPtr channel =
            SlackChannel::fromJson(json(R"({"id":"D1","is_im":true,"user":"U1"})"), QStringLiteral("tok"));
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->type(), ChannelType::directMessage);
        EXPECT_EQ(channel->displayName(), QStringLiteral("@U1"));

        ASSERT_TRUE(qrx::test::waitUntil([&] { return refreshes.count > 0; }));
        EXPECT_EQ(refreshes.count, 1);
        EXPECT_EQ(channel->displayName(), QString::fromUtf8(c.displayName));
        const auto lookups = service.requestsFor("users.info");
        // The check is fatal because first() must not be called on an empty list.
        ASSERT_GE(lookups.size(), 1);   // the network layer may resend a dropped GET once
        EXPECT_EQ(lookups.first().query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded), QStringLiteral("U1"));
        EXPECT_EQ(lookups.first().query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("tok"));
    }
}

// Only a missing name or an id that is not a string makes the stored form unusable. Optional
// entries with a wrong type or range fall back to their defaults: channel types 7 and -1 and the
// string "1" all give a public channel, and a star stored as "yes" is not a star.
TEST(SlackChannel, SettingsFormIsReadLeniently)
{
    const struct
    {
        QVariantMap form;
        std::optional<ChannelType> type;
        bool starred;
        const char *displayName;
    } cases[] = {
        {{{"channelName", "general"}, {"channelId", "C1"}}, ChannelType::publicChannel, false, "#general"},
        {{{"channelName", "general"}, {"channelId", "C1"}, {"channelType", qint64(7)}}, ChannelType::publicChannel, false, "#general"},
        {{{"channelName", "general"}, {"channelId", "C1"}, {"channelType", qint64(-1)}}, ChannelType::publicChannel, false, "#general"},
        {{{"channelName", "general"}, {"channelId", "C1"}, {"channelType", qint64(2)}}, ChannelType::directMessage, false, "@general"},
        {{{"channelName", "general"}, {"channelId", "C1"}, {"channelType", "1"}, {"channelStarred", "yes"}},
         ChannelType::publicChannel, false, "#general"},
        {{{"channelName", "x"}, {"channelId", "C1"}, {"channelType", qint64(1)}, {"channelStarred", true}},
         ChannelType::privateChannel, true, "x"},
        {{{"channelId", "C1"}}, std::nullopt, false, ""},
        {{{"channelName", "general"}, {"channelId", qint64(1)}}, std::nullopt, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.displayName);
        const SlackChannelPtr channel = SlackChannel::fromDictionary(c.form);
        // A refused form has no type in the table, so this comparison also guards the dereference
        // further down.
        ASSERT_EQ(channel != nullptr, c.type.has_value());
        if (!channel)
            continue;
        EXPECT_EQ(channel->type(), *c.type);
        EXPECT_EQ(channel->starred(), c.starred);
        EXPECT_EQ(channel->displayName(), QString::fromUtf8(c.displayName));
    }
}

// Writes a channel out and reads it back, using a private and starred one so that neither value
// could come from a default.
TEST(SlackChannel, SettingsFormRoundTrips)
{
    const SlackChannelPtr channel = SlackChannel::fromDictionary(
        {{"channelName", "design"}, {"channelId", "P1"}, {"channelType", qint64(1)}, {"channelStarred", true}});
    ASSERT_NE(channel, nullptr);
    const QVariantMap form = channel->serializeToDictionary();
    // The type has to be stored as an integer: as the lenient reading above shows, the string "1"
    // would turn this private channel into a public one.
    EXPECT_EQ(form.value(QStringLiteral("channelType")).typeId(), QMetaType::LongLong);
    const SlackChannelPtr back = SlackChannel::fromDictionary(form);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channelId(), QStringLiteral("P1"));
    EXPECT_EQ(back->type(), ChannelType::privateChannel);
    EXPECT_TRUE(back->starred());
    EXPECT_EQ(back->displayName(), QStringLiteral("design"));
    EXPECT_EQ(back->description(), QStringLiteral("\ndesign - P1 - star?: true"));
}

// A profile needs its email entry to be a string, but the string may be empty; a missing or
// numeric email gives no user at all. SlackUserInfo works differently, since it always yields an
// object and reports a missing name as an empty string.
TEST(SlackUserModels, RepliesGiveAUserOnlyWithTheNeededFields)
{
    const struct
    {
        const char *json;
        bool user;
        const char *email;
    } profiles[] = {
        {R"({"ok":true,"profile":{"real_name":"Ann","email":""}})", true, ""},
        {R"({"ok":true,"profile":{"real_name":"Ann","email":"ann@example.org"}})", true, "ann@example.org"},
        {R"({"ok":true,"profile":{"real_name":"Ann"}})", false, ""},
        {R"({"ok":true,"profile":{"real_name":"Ann","email":3}})", false, ""},
        {R"({"ok":false})", false, ""},
    };
    for (const auto &c : profiles) {
        SCOPED_TRACE(c.json);
        const auto user = SlackUserProfile::fromJson(json(c.json));
        // Fatal, so that the address is only compared when a user is both expected and present.
        ASSERT_EQ(user.has_value(), c.user);
        if (user) {
            EXPECT_EQ(user->emailAddress(), QString::fromUtf8(c.email));
        }
    }
    EXPECT_FALSE(SlackUserProfile::fromJson(std::nullopt));

    EXPECT_EQ(SlackUserInfo(json(R"({"user":{"real_name":"Ann Lee"}})")).displayName(), QStringLiteral("Ann Lee"));
    // QString treats a null and an empty string as equal, so these two checks accept either form.
    EXPECT_EQ(SlackUserInfo(json(R"({"user":{}})")).displayName(), QString());
    EXPECT_EQ(SlackUserInfo(std::nullopt).displayName(), QString());
}

} // namespace
