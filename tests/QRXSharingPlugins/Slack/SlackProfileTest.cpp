/*
 * Exercises SlackProfile against a local service: reading and writing its dictionary, keeping the
 * token in the keychain, signing in, and loading and sorting the channel list. Sign-in takes two
 * calls in a fixed order: authFlowWithCompletionHandler opens an authorize page whose URL carries
 * a fresh state, and completeAuth then takes a redirect that must bring that state back. Network
 * work ends after the call that starts it, so tests wait for a completion or a delegate count
 * before they check results. Checks cover the profile itself and also what reached the server and
 * the keychain.
 */
#include "SlackTestService.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharingPlugins/Slack/ChannelLoadDelegate.h>
#include <QRXSharingPlugins/Slack/SlackProfile.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXFakeWorkspace;
using qrx::test::QRXLoopbackResponse;
using qrx::test::QRXMemoryKeyChainBackend;
using qrx::test::SlackTestService;

namespace {

// Keychain service name for the token. Tests plant items under it before they build a profile, and
// the accepted sign-in test expects the profile to write under the same name.
const QString kService = QStringLiteral("Velmarine Slack Plugin");

// Builds one entry in the form that profileWithDictionary reads under channelsKey. The type shapes
// the shown name: in these tests 0 gets a leading #, 2 gets a leading @, and 1 and 3 are shown
// bare.
QVariantMap channelForm(const char *name, const char *id, qint64 type = 0, bool starred = false)
{
    return {{QStringLiteral("channelName"), QString::fromUtf8(name)},
            {QStringLiteral("channelId"), QString::fromUtf8(id)},
            {QStringLiteral("channelType"), type},
            {QStringLiteral("channelStarred"), starred}};
}

// Keeps list order, so one comparison checks content, prefix and sorting together.
QStringList displayNames(const SlackChannelList &channels)
{
    QStringList names;
    for (const SlackChannelPtr &channel : channels)
        names.append(channel->displayName());
    return names;
}

// Counts updates so that a test can wait for the first or second one, or show that none came. The
// profile is given a plain pointer, so the object must outlive the profile's use of it.
struct CountingDelegate : ChannelLoadDelegate
{
    void channelsListDidUpdate() override { ++updates; }
    int updates = 0;
};

// Every profile test runs against the stand-in service with an in-memory keychain and a
// workspace that records what the browser was asked to open.
class SlackProfileTest : public ::testing::Test
{
protected:
    // The state of the authorize page the last authFlow opened.
    QString openedState()
    {
        // Reads the last opened URL, so a second authFlow hides the first one's state; a test that
        // needs both must call this after each. With nothing opened the result is an empty string.
        const QList<QUrl> opened = workspace.workspace().openedURLs();
        return opened.isEmpty() ? QString() : QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
    }

    // Sets the two replies a sign-in needs: the code exchange, which yields token and team name,
    // and the user lookup, which yields the email. The email is pasted into the JSON as it stands,
    // so the argument must bring its own quotes.
    void answerSignIn(const char *email = R"("ann@example.org")")
    {
        service.answer("oauth.access", R"({"ok":true,"access_token":"xoxp-9","team_name":"Crew"})");
        service.answer("users.profile.get",
                       QByteArray(R"({"ok":true,"profile":{"real_name":"Ann","email":)") + email + "}}");
    }

    // As members, these exist before the test body makes its first profile and are destroyed after
    // the body's locals.
    SlackTestService service;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
};

TEST_F(SlackProfileTest, DictionaryIsReadLenientlyAndWrittenBack)
{
    const QVariantMap dictionary{
        {QStringLiteral("selectedChannelKey"), QStringLiteral("C2")},
        {QStringLiteral("accountKey"), qint64(5)},
        {QStringLiteral("workspaceKey"), QStringLiteral("Crew")},
        {QStringLiteral("channelsKey"),
         QVariantList{channelForm("general", "C1"), QVariantMap{{QStringLiteral("channelId"), QStringLiteral("X")}},
                      channelForm("design", "P1", 1, true)}},
        {QStringLiteral("lastLoadDateKey"), QStringLiteral("2024-03-01_09-15-00")},
    };
    const auto profile = SlackProfile::profileWithDictionary(dictionary);
    // The account was given as the number 5, not as text; it reads as no account instead of being
    // turned into a string.
    EXPECT_EQ(profile->userAccount(), QString());
    EXPECT_EQ(profile->workspaceName(), QStringLiteral("Crew"));
    EXPECT_EQ(profile->selectedChannel(), QStringLiteral("C2"));
    // Three entries went in. The middle one has an id but no name and is dropped alone, without
    // spoiling its neighbours.
    EXPECT_EQ(displayNames(profile->channels()), (QStringList{"#general", "design"}));
    ASSERT_TRUE(profile->lastLoadDate());
    // Neither the text nor this QDateTime names a time zone, so the stamp is taken as local time.
    EXPECT_EQ(*profile->lastLoadDate(), QDateTime(QDate(2024, 3, 1), QTime(9, 15, 0)));

    // What is written back is the filtered list, 2 entries and not 3, and the date returns in the
    // same text form it was read from.
    const QVariantMap written = profile->serializeToDictionary();
    EXPECT_EQ(written.value(QStringLiteral("lastLoadDateKey")), QStringLiteral("2024-03-01_09-15-00"));
    EXPECT_EQ(written.value(QStringLiteral("selectedChannelKey")), QStringLiteral("C2"));
    EXPECT_EQ(written.value(QStringLiteral("channelsKey")).toList().size(), 2);

    // Text that does not fit the date format leaves the date unset, and a list without a date
    // counts as due for loading.
    const auto unparsable = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("lastLoadDateKey"), QStringLiteral("yesterday")}});
    EXPECT_FALSE(unparsable->lastLoadDate());
}

TEST_F(SlackProfileTest, NewProfileWritesOnlyTheAlwaysPresentKeysAndNoKeychainItem)
{
    // Comparing the whole map also catches surplus keys: the chosen channel and the load date must
    // be absent while unset, whereas the other three are written even when empty.
    SlackProfile profile;
    const QVariantMap expected{{QStringLiteral("accountKey"), QString()},
                               {QStringLiteral("workspaceKey"), QString()},
                               {QStringLiteral("channelsKey"), QVariantList()}};
    EXPECT_EQ(profile.serializeToDictionary(), expected);
    // Serializing is also what stores the token, so a profile without one must not leave an empty
    // item behind.
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_FALSE(profile.isSignedIn());
}

TEST_F(SlackProfileTest, TokenLivesInTheKeychainOnlyWithAccountAndWorkspace)
{
    // The item's account part is the user's account, a colon and the workspace. This plants one
    // under the key that an empty workspace would give, so a profile that built the key without
    // checking both parts would find a token.
    QRXKeyChain::save(kService, QStringLiteral("ann@example.org:"), QStringLiteral("stray"));
    const auto withoutWorkspace =
        SlackProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")}});
    EXPECT_FALSE(withoutWorkspace->isSignedIn());   // the item of an incomplete pair is never read

    QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
    const auto stored = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
                    {QStringLiteral("workspaceKey"), QStringLiteral("Crew")}});
    EXPECT_TRUE(stored->isSignedIn());
    EXPECT_EQ(stored->authToken(), QStringLiteral("xoxp-stored"));
}

// Starts two sign-ins per case, so there is an earlier state as well as the pending one, then
// looks at what completeAuth does before it returns.
TEST_F(SlackProfileTest, HandBackIsAcceptedOnlyWithThePendingState)
{
    const struct
    {
        const char *name;
        // %1 is replaced by the pending state, %2 by an earlier one.
        const char *query;
        bool accepted;
        const char *code;
    } cases[] = {
        {"pending state", "code=C1&state=%1", true, "C1"},
        {"earlier state", "code=C1&state=%2", false, ""},
        {"last state decides: wrong", "code=C1&state=%1&state=other", false, ""},
        {"last state decides: right", "code=C1&state=other&state=%1", true, "C1"},
        {"last of two equal signs", "code=first=second&state=%1", true, "second"},
        {"empty state", "code=C1&state=", false, ""},
        {"no state", "code=C1", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = SlackProfile::defaultProfile();
        profile->authFlowWithCompletionHandler({});
        const QString earlier = openedState();
        profile->authFlowWithCompletionHandler({});
        const QString pending = openedState();
        ASSERT_EQ(pending.size(), 36);
        // If both states were equal, the case with the earlier state would prove nothing.
        ASSERT_NE(pending, earlier);

        int completions = 0;
        // Fills the template. With "code=C1&state=other&state=%1" the repeated key's last value is
        // the pending state, so the redirect is accepted; with "code=first=second" the code is
        // what follows the last equal sign, "second".
        const QUrl redirect(QStringLiteral("com.velmarine.framix2022://slack/authorize?")
                            + QString::fromUtf8(c.query)
                                  .replace(QStringLiteral("%1"), pending)
                                  .replace(QStringLiteral("%2"), earlier));
        const bool ok = profile->completeAuth({{QStringLiteral("response"), redirect}}, [&] { ++completions; });
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(profile->authCode().value_or(QString()), QString::fromUtf8(c.code));
        // Reads both ways: an accepted redirect uses the pending state up, and one refused for its
        // state leaves it standing.
        EXPECT_EQ(profile->authState().isEmpty(), c.accepted);
        // An accepted redirect still has its exchange ahead, and a refused one is reported by the
        // return value, so neither has run the completion yet.
        EXPECT_EQ(completions, 0);
    }
}

TEST_F(SlackProfileTest, HandBackWithoutStateCheckIsRefusedWhenNoSignInIsPending)
{
    // A redirect whose empty state would equal an empty pending state.
    const auto profile = SlackProfile::defaultProfile();
    // No authFlow has run, so a bare comparison of the two states would succeed here; the check
    // also has to insist on a pending state that is not empty.
    const bool ok = profile->completeAuth(
        {{QStringLiteral("response"), QUrl(QStringLiteral("com.velmarine.framix2022://slack/authorize?state=&code=X"))}},
        [] {});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(profile->authCode());
    EXPECT_EQ(service.server.requestCount(), 0);
}

TEST_F(SlackProfileTest, HandBackWithoutQueryRunsTheCompletionAtOnce)
{
    // Three ways of having nothing to read: no response entry, a URL without a query, and a value
    // that is not a QUrl. Here the completion runs before the call returns, so a caller waiting on
    // it is released although the result is false.
    const QVariantMap cases[] = {
        {},
        {{QStringLiteral("response"), QUrl(QStringLiteral("com.velmarine.framix2022://slack/authorize"))}},
        {{QStringLiteral("response"), QStringLiteral("not a url object")}},
    };
    for (const QVariantMap &userInfo : cases) {
        const auto profile = SlackProfile::defaultProfile();
        int completions = 0;
        EXPECT_FALSE(profile->completeAuth(userInfo, [&] { ++completions; }));
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(SlackProfileTest, AcceptedSignInExchangesTheCodeLooksUpTheUserAndSavesTheToken)
{
    // The replies must be in place before completeAuth, because accepting the redirect starts the
    // exchange.
    answerSignIn();
    const auto profile = SlackProfile::defaultProfile();
    profile->authFlowWithCompletionHandler({});
    int completions = 0;
    const QUrl redirect(QStringLiteral("com.velmarine.framix2022://slack/authorize?code=abc&state=") + openedState());
    // True means only that the redirect was accepted. Account and workspace come with the later
    // replies, hence the wait.
    EXPECT_TRUE(profile->completeAuth({{QStringLiteral("response"), redirect}}, [&] { ++completions; }));

    ASSERT_TRUE(qrx::test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(profile->userAccount(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(profile->workspaceName(), QStringLiteral("Crew"));
    // The token in the lookup's query shows the order of the two requests, since it first appears
    // in the exchange's reply. If no request came, value(0) yields an empty one and the check
    // fails without reading past the list.
    EXPECT_EQ(service.requestsFor("users.profile.get").value(0).query.queryItemValue(QStringLiteral("token")),
              QStringLiteral("xoxp-9"));
    EXPECT_TRUE(keychain.store().items().isEmpty());   // written when the profile is next saved

    // The returned map is not needed. The call is made because it writes the token to the
    // keychain, now that both parts of the item's key are known.
    profile->serializeToDictionary();
    const auto items = keychain.store().items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().service, kService);
    EXPECT_EQ(items.first().account, QStringLiteral("ann@example.org:Crew"));
    EXPECT_EQ(items.first().data, QByteArray("xoxp-9"));
}

TEST_F(SlackProfileTest, SignInThatFindsNoUserStillLetsTheCallerGoOn)
{
    // Both replies refuse, so there is neither a token nor an email to take over. The completion
    // must still run once, or a caller would wait for ever.
    service.answer("oauth.access", R"({"ok":false,"error":"invalid_code"})");
    service.answer("users.profile.get", R"({"ok":false,"error":"invalid_auth"})");
    const auto profile = SlackProfile::defaultProfile();
    profile->authFlowWithCompletionHandler({});
    int completions = 0;
    const QUrl redirect(QStringLiteral("com.velmarine.framix2022://slack/authorize?code=abc&state=") + openedState());
    EXPECT_TRUE(profile->completeAuth({{QStringLiteral("response"), redirect}}, [&] { ++completions; }));
    ASSERT_TRUE(qrx::test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(profile->userAccount(), QString());
    EXPECT_EQ(profile->authToken(), QString());   // an empty token, which still counts as signed in
    EXPECT_TRUE(profile->isSignedIn());
}

TEST_F(SlackProfileTest, SignOutForgetsTheAccountButKeepsWorkspaceAndList)
{
    QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
    const auto profile = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
                    {QStringLiteral("workspaceKey"), QStringLiteral("Crew")},
                    {QStringLiteral("selectedChannelKey"), QStringLiteral("C1")},
                    {QStringLiteral("channelsKey"), QVariantList{channelForm("general", "C1")}}});
    // Without this guard a token that was not found would let the signed-out checks below pass for
    // the wrong reason.
    ASSERT_TRUE(profile->isSignedIn());
    // The keychain item is named by account and workspace, so it has to be removed while the
    // account is still known.
    profile->signOut();
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_FALSE(profile->isSignedIn());
    EXPECT_EQ(profile->userAccount(), QString());
    // The choice goes although the channel it named, C1, is still in the list.
    EXPECT_FALSE(profile->selectedChannel());
    EXPECT_EQ(profile->workspaceName(), QStringLiteral("Crew"));
    EXPECT_EQ(profile->channels().size(), 1);
}

TEST_F(SlackProfileTest, CachedListIsFreshForSixtySeconds)
{
    const auto profile = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("channelsKey"), QVariantList{channelForm("general", "C1")}}});
    EXPECT_TRUE(profile->shouldLoadChannels());   // no date
    // The moment to judge by is passed to shouldLoadChannels, so a minute can go by without
    // waiting for it.
    const QDateTime sorted = QDateTime::currentDateTimeUtc();
    profile->setLastLoadDate(sorted);
    // The limit itself still counts as fresh: 60000 ms after the stamp nothing is due, 60500 ms
    // after it the list is.
    EXPECT_FALSE(profile->shouldLoadChannels(sorted.addMSecs(60000)));
    EXPECT_TRUE(profile->shouldLoadChannels(sorted.addMSecs(60500)));
    EXPECT_TRUE(SlackProfile().shouldLoadChannels(sorted));   // empty list
}

TEST_F(SlackProfileTest, SortPutsStarredFirstThenTypeThenNameByCodePoint)
{
    const auto profile = SlackProfile::profileWithDictionary(QVariantMap{
        {QStringLiteral("channelsKey"),
         QVariantList{channelForm("alpha", "P1", 1), channelForm("beta", "C2", 0), channelForm("zed", "D1", 2, true),
                      channelForm("Alpha", "C1", 0), channelForm("group", "G1", 3, true),
                      channelForm("aaa", "P2", 1, true)}}});
    CountingDelegate delegate;
    profile->setChannelLoadDelegate(&delegate);
    profile->sortChannels();
    // Starred entries come as types 1, 2, 3, which puts zed before group against the alphabet. The
    // rest follow as types 0, 0, 1, so alpha ends up behind beta.
    EXPECT_EQ(displayNames(profile->channels()), (QStringList{"aaa", "@zed", "group", "#Alpha", "#beta", "alpha"}));
    // Sorting counts as an update of its own: one call tells the delegate once and sets the load
    // date, which was unset before.
    EXPECT_EQ(delegate.updates, 1);
    ASSERT_TRUE(profile->lastLoadDate());
}

TEST_F(SlackProfileTest, LoadChannelsMarksStarsSortsAndTellsTheDelegate)
{
    QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
    // This page gives ids only. Names and kinds come from a conversations.info request for a given
    // id, and stars from stars.list.
    service.answerWithToken("users.conversations", QStringLiteral("xoxp-stored"),
                            R"({"ok":true,"channels":[{"id":"C1"},{"id":"C2"},{"id":"D1"}]})");
    service.server.route("GET", QStringLiteral("/api/conversations.info"), [](const qrx::test::QRXLoopbackRequest &r) {
        if (!qrx::test::SlackTestService::carriesToken(r, QStringLiteral("xoxp-stored")))
            return qrx::test::SlackTestService::refusedToken();
        const QString id = r.query.queryItemValue(QStringLiteral("channel"));
        // A direct message has no name here, just the user id U1, which is shown until users.info
        // answers.
        if (id == QLatin1String("D1"))
            return QRXLoopbackResponse::json(200, QByteArray(R"({"channel":{"id":"D1","is_im":true,"user":"U1"}})"));
        // Both %1 marks are filled with the id, so C2 comes back as a channel named nC2.
        return QRXLoopbackResponse::json(
            200, QStringLiteral(R"({"channel":{"id":"%1","name":"n%1"}})").arg(id).toUtf8());
    });
    // The delay separates the two updates: the list must be delivered while the person's name is
    // still on its way.
    service.server.route("GET", QStringLiteral("/api/users.info"),
                         QRXLoopbackResponse::json(200, QByteArray(R"({"user":{"real_name":"Ann"}})"))
                             .after(std::chrono::milliseconds(300)));
    service.answerWithToken("stars.list", QStringLiteral("xoxp-stored"), R"({"ok":true,"items":[{"channel":"C2"}]})");

    const auto profile = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
                    {QStringLiteral("workspaceKey"), QStringLiteral("Crew")}});
    CountingDelegate delegate;
    profile->setChannelLoadDelegate(&delegate);
    profile->loadChannels();
    ASSERT_TRUE(qrx::test::waitUntil([&] { return delegate.updates >= 1; }));
    // Only its star puts nC2 ahead of nC1, and the direct message comes last by its type.
    EXPECT_EQ(displayNames(profile->channels()), (QStringList{"#nC2", "#nC1", "@U1"}));
    EXPECT_TRUE(profile->channels().first()->starred());

    // The direct message's name arrives later and re-sorts the list.
    ASSERT_TRUE(qrx::test::waitUntil([&] { return delegate.updates >= 2; }));
    EXPECT_EQ(displayNames(profile->channels()), (QStringList{"#nC2", "#nC1", "@Ann"}));

    // Now fresh: answered at once, nothing requested.
    const qsizetype requests = service.server.requestCount();
    profile->loadChannels();
    // Two updates came from the load and the cached answer adds a third inside the call, so a
    // delegate is told even when nothing changed.
    EXPECT_EQ(delegate.updates, 3);
    EXPECT_EQ(service.server.requestCount(), requests);
    // The delegate was declared after the profile and is destroyed before it, so the pointer is
    // cleared while it is still valid.
    profile->setChannelLoadDelegate(nullptr);
}

TEST_F(SlackProfileTest, LoadChannelsWithoutTokenOrWithAFailingFirstPageChangesNothing)
{
    CountingDelegate delegate;
    const auto signedOut = SlackProfile::defaultProfile();
    signedOut->setChannelLoadDelegate(&delegate);
    signedOut->loadChannels();
    EXPECT_EQ(service.server.requestCount(), 0);

    QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
    service.answer("users.conversations", R"({"ok":false,"error":"invalid_auth"})");
    // One cached channel and no load date: the list is due, so a request goes out, and wrongly
    // emptying the list would show.
    const auto profile = SlackProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
                    {QStringLiteral("workspaceKey"), QStringLiteral("Crew")},
                    {QStringLiteral("channelsKey"), QVariantList{channelForm("general", "C1")}}});
    profile->setChannelLoadDelegate(&delegate);
    profile->loadChannels();
    // Without this wait the pause below could run out before the request was even made.
    ASSERT_TRUE(qrx::test::waitUntil([&] { return service.requestsFor("users.conversations").size() == 1; }));
    // The condition is never true, so this just runs for its full time and lets an unwanted update
    // arrive.
    qrx::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(delegate.updates, 0);
    EXPECT_EQ(displayNames(profile->channels()), QStringList{"#general"});
    // A failed load must not stamp the list, or it would pass as fresh and the next loadChannels
    // would not ask again.
    EXPECT_FALSE(profile->lastLoadDate());
}

} // namespace
