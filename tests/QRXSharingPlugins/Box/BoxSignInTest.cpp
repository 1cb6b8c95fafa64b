/*
 * Takes a BoxProfile through the OAuth sign-in and the token refresh against the fixture's
 * loopback server, checking both what the profile holds and what the server received. A test
 * starts a sign-in to get a pending state, puts that state into a redirect of its own and hands it
 * back; an accepted code sets off the token exchange, the user lookup and the folder lookup, and
 * then the completion handler. Cases that need other replies set their routes before the
 * hand-back. Stored tokens are checked through a second profile, which reads them from the
 * in-memory keychain.
 */
#include "BoxTestFixture.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharingPlugins/Box/BoxJSON.h>
#include <QRXSharingPlugins/Box/BoxProfile.h>

#include <QUrlQuery>

using namespace qrx;
using namespace qrx::test;

namespace {

// The same login that the user route returns, so a profile given this account by hand and one that
// signed in share a name.
const QString kAccount = QStringLiteral("someone@example.org");

class BoxSignInTest : public BoxServiceTest
{
protected:
    void SetUp() override
    {
        BoxServiceTest::SetUp();
        // Answers by grant type, so the access token a profile ends up with tells which exchange
        // ran: "access-1" for a code, "fresh-access" for a refresh. The form parser decodes
        // escapes, so a body with refresh%5Ftoken still matches.
        server.route("POST", QStringLiteral("/oauth2/token"), [](const QRXLoopbackRequest &request) {
            const QUrlQuery form(QString::fromUtf8(request.body));
            if (form.queryItemValue(QStringLiteral("grant_type")) == QLatin1String("refresh_token"))
                return json(R"({"access_token":"fresh-access","refresh_token":"fresh-refresh","expires_in":3600})");
            return json(R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})");
        });
        server.route("GET", QStringLiteral("/2.0/users/me"), json(R"({"login":"someone@example.org","id":"42"})"));
        // The root starts empty, so a sign-in by default has to create its folder, which the next
        // route answers with id 77.
        rootListing(R"({"entries":[]})");
        server.route("POST", QStringLiteral("/2.0/folders"), json(R"({"type":"folder","id":"77","name":"Velmarine"})"));
    }

    // Called again by tests that need another root listing; it must run before the redirect is
    // handed back, as the sign-in chain reads the listing after that.
    void rootListing(const char *reply) { server.route("GET", QStringLiteral("/2.0/folders/0/items"), json(reply)); }

    // Starts a sign-in and gives its state.
    QString startSignIn(BoxProfile &p)
    {
        // No handler is given here, because the tests observe the end of the sign-in through the
        // one passed to completeAuth.
        p.authFlowWithCompletionHandler(nullptr);
        return p.authState();
    }

    static QVariantMap redirect(const QString &query)
    {
        // The value must be a QUrl, since a plain string is refused as a redirect. The query is
        // appended unescaped, so each test controls its exact text, including the order of items
        // and duplicates.
        return {{QStringLiteral("response"), QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?") + query)}};
    }

    // Hands the redirect back and waits for the end of the sign-in chain.
    bool completeAndWait(BoxProfile &p, const QString &query)
    {
        // Starts from zero so that the wait below cannot be satisfied by a run from an earlier
        // case.
        completions = 0;
        // Use this only with a redirect that gets accepted or has no query: after a refused state
        // the handler does not run and the wait would fail.
        const bool answer = p.completeAuth(redirect(query), [this] { ++completions; });
        EXPECT_TRUE(waitUntil([this] { return completions > 0; }));
        return answer;
    }

    // Built before SetUp stores the service addresses, so the tests rely on the profile reading
    // them when a flow starts and not when it is constructed.
    std::shared_ptr<BoxProfile> profile = std::make_shared<BoxProfile>();
    // A member and not a local, so that a second, late run of the handler is still counted after
    // completeAndWait has returned.
    int completions = 0;
};

TEST_F(BoxSignInTest, AuthorizePageCarriesAFreshStateEachTime)
{
    const QString first = startSignIn(*profile);
    const QString second = startSignIn(*profile);
    // Both starts are compared: the state has 36 characters, no lowercase letters, and differs
    // from one start to the next.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_NE(first, second);
    const QList<QUrl> opened = workspace.workspace().openedURLs();
    ASSERT_EQ(opened.size(), 2);
    // Compared as encoded text, which also pins the order of the items and that the colon and
    // slashes of the redirect address stay unescaped. The page must carry the second state, as
    // that is the pending one.
    EXPECT_EQ(opened.last().toString(QUrl::FullyEncoded),
              server.baseURL().toString() + QStringLiteral("/api/oauth2/authorize?response_type=code&client_id=")
                  + QStringLiteral("clientid0123456789abcdefghijklmn&redirect_uri=com.velmarine.framix2022://box/authorize&state=")
                  + second);
}

// Starts two sign-ins per profile, so the first state is well formed but replaced, and then tries
// one redirect on each profile.
TEST_F(BoxSignInTest, HandBacksAreAcceptedOnlyWithThePendingState)
{
    struct Case
    {
        const char *name;
        // A function, because the states are known only after the case's own profile has started
        // its sign-ins.
        std::function<QVariantMap(const QString &firstState, const QString &secondState)> userInfo;
        bool accepted;
    };
    const Case cases[] = {
        {"the state of an earlier authorize request",
         [](const QString &first, const QString &) { return redirect(QStringLiteral("code=abc&state=") + first); }, false},
        {"the last state decides",
         [](const QString &, const QString &second) {
             // With a duplicate item the last one counts: the pending state comes first, OTHER
             // last, so OTHER is compared and the redirect is refused.
             return redirect(QStringLiteral("state=") + second + QStringLiteral("&code=abc&state=OTHER"));
         },
         false},
        {"an empty state", [](const QString &, const QString &) { return redirect(QStringLiteral("code=abc&state=")); }, false},
        {"the pending state",
         [](const QString &, const QString &second) { return redirect(QStringLiteral("code=abc&state=") + second); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own profile, since an accepted redirect clears the state and keeps
        // the code.
        auto p = std::make_shared<BoxProfile>();
        const QString first = startSignIn(*p);
        const QString second = startSignIn(*p);
        bool ran = false;
        EXPECT_EQ(p->completeAuth(c.userInfo(first, second), [&ran] { ran = true; }), c.accepted);
        // Code and state change together: acceptance stores the code and empties the state,
        // refusal does neither.
        EXPECT_EQ(p->authCode().has_value(), c.accepted);
        EXPECT_EQ(p->authState().isEmpty(), c.accepted) << "a refused hand-back leaves the state pending";
        EXPECT_FALSE(ran) << "a refused hand-back does not end the sign-in";
        // Lets the accepted chain finish while the flag its handler writes to is still in scope.
        if (c.accepted) {
            EXPECT_TRUE(waitUntil([&ran] { return ran; }));
        }
    }
}

// In contrast to a wrong state, a hand-back with no usable redirect runs the handler before
// completeAuth returns, so no wait is needed.
TEST_F(BoxSignInTest, HandBacksWithoutARedirectEndAtOnce)
{
    const QVariantMap notRedirects[] = {
        {{QStringLiteral("response"), QStringLiteral("com.velmarine.framix2022://box/authorize?code=a")}},   // a string
        {{QStringLiteral("response"), QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize"))}},     // no query
        {},
    };
    for (const QVariantMap &userInfo : notRedirects) {
        startSignIn(*profile);
        bool ran = false;
        EXPECT_FALSE(profile->completeAuth(userInfo, [&ran] { ran = true; }));
        EXPECT_TRUE(ran);
    }
    // Starting a sign-in only hands the page to the recording workspace, so even the three starts
    // above cause no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BoxSignInTest, AcceptedCodeSignsInAndCreatesTheOwnFolder)
{
    const QString state = startSignIn(*profile);
    // The state stands before the code here and after it in other tests; both orders are accepted.
    EXPECT_TRUE(completeAndWait(*profile, QStringLiteral("state=") + state + QStringLiteral("&code=abc")));
    EXPECT_EQ(completions, 1);

    EXPECT_EQ(profile->userAccount(), kAccount);
    EXPECT_EQ(profile->userID(), QStringLiteral("42"));
    ASSERT_TRUE(profile->currentFolder());
    // The description is name and id joined by a colon; 77 is the id from the folder creation
    // reply, as the root listing was empty.
    EXPECT_EQ(profile->currentFolder()->description(), QStringLiteral("Velmarine:77"));
    EXPECT_TRUE(profile->createdVelmarineFolder());

    // The token request: a form with the client's values, no bearer header.
    const QList<QRXLoopbackRequest> token = requestsTo("POST", QStringLiteral("/oauth2/token"));
    // Stops the test here if the count is wrong, because first() must not be called on an empty
    // list.
    ASSERT_EQ(token.size(), 1);
    EXPECT_TRUE(token.first().query.isEmpty());
    EXPECT_FALSE(token.first().hasHeader("Authorization"));
    EXPECT_EQ(token.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Sorted so that the check does not depend on the order in which the form's fields are
    // written.
    QList<QByteArray> pieces = token.first().body.split('&');
    std::sort(pieces.begin(), pieces.end());
    // Hyphen, dot and underscore in the secret are escaped as %2D, %2E and %5F, yet the underscore
    // in this grant type stays plain. The refresh request differs: it escapes the one in its own
    // grant type.
    EXPECT_EQ(pieces, (QList<QByteArray>{"client_id=clientid0123456789abcdefghijklmn",
                                         "client_secret=Secret%2DWith%2EMarks%5F0123456789ABCD", "code=abc",
                                         "grant_type=authorization_code"}));

    // The later requests carry the new access token in the header only.
    const QList<QRXLoopbackRequest> me = requestsTo("GET", QStringLiteral("/2.0/users/me"));
    ASSERT_EQ(me.size(), 1);
    EXPECT_EQ(me.first().header("Authorization"), QByteArray("Bearer access-1"));
    const QList<QRXLoopbackRequest> create = requestsTo("POST", QStringLiteral("/2.0/folders"));
    ASSERT_EQ(create.size(), 1);
    const std::optional<QVariantMap> body = box::convertToDictionary(QString::fromUtf8(create.first().body));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value(QStringLiteral("name")), QVariant(QStringLiteral("Velmarine")));
    // Id 0 is the root, so the new folder is created directly below it.
    EXPECT_EQ(body->value(QStringLiteral("parent")).toMap().value(QStringLiteral("id")), QVariant(QStringLiteral("0")));

    // The tokens went to the account's keychain record.
    const auto reloaded = BoxProfile::profileWithDictionary(profile->serializeToDictionary());
    EXPECT_EQ(reloaded->authObject().accessToken, QStringLiteral("access-1"));

    // The same redirect again: no state is pending, the kept code still counts.
    bool ranAgain = false;
    EXPECT_TRUE(profile->completeAuth(redirect(QStringLiteral("state=") + state + QStringLiteral("&code=abc")),
                                      [&ranAgain] { ranAgain = true; }));
    EXPECT_FALSE(ranAgain);
}

// Covers how the sign-in picks the current folder: a match in the root listing, a new folder, or
// the root itself.
TEST_F(BoxSignInTest, OwnFolderIsFoundOrTheRootIsUsed)
{
    struct Case
    {
        const char *name;
        const char *listing;
        bool alreadyCreated;
        QString expected;
        int creations;
    };
    // In the first listing, entry 3 fails on letter case and entry 4 on its type; of the remaining
    // 1 and 2 the later wins, giving Velmarine:2. In the third, the missing entries count as no
    // match, so one folder is created with id 77.
    const Case cases[] = {
        {"the later of two own folders, exact case",
         R"({"entries":[{"type":"folder","id":"1","name":"Velmarine"},{"type":"folder","id":"2","name":"Velmarine"},
                        {"type":"folder","id":"3","name":"velmarine"},{"type":"file","id":"4","name":"Velmarine"}]})",
         false, QStringLiteral("Velmarine:2"), 0},
        {"created before and gone since: the root, nothing created", R"({"entries":[]})", true, QStringLiteral("Box:0"), 0},
        {"an unusable listing counts as a root without it", R"({"total_count":0})", false, QStringLiteral("Velmarine:77"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases, so earlier creations must be dropped before they are
        // counted.
        server.clearRequests();
        rootListing(c.listing);
        auto p = std::make_shared<BoxProfile>();
        // Must be set before the sign-in, because it decides whether a missing folder is created
        // or the root is used.
        p->setCreatedVelmarineFolder(c.alreadyCreated);
        const QString state = startSignIn(*p);
        completeAndWait(*p, QStringLiteral("code=abc&state=") + state);
        ASSERT_TRUE(p->currentFolder());
        EXPECT_EQ(p->currentFolder()->description(), c.expected);
        EXPECT_EQ(requestsTo("POST", QStringLiteral("/2.0/folders")).size(), c.creations);
    }
}

TEST_F(BoxSignInTest, CodesAreTakenAsTheyStandInTheQuery)
{
    struct Case
    {
        const char *piece;
        const char *sent;
    };
    // For a=b only the text after the last equals sign is sent. The escape in ab%2Fc is not
    // decoded first, so its percent sign is itself escaped and %2F goes out as %252F.
    const Case cases[] = {{"code=a=b", "code=b"}, {"code=ab%2Fc", "code=ab%252Fc"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.piece);
        server.clearRequests();
        auto p = std::make_shared<BoxProfile>();
        const QString state = startSignIn(*p);
        completeAndWait(*p, QLatin1String(c.piece) + QStringLiteral("&state=") + state);
        const QList<QRXLoopbackRequest> token = requestsTo("POST", QStringLiteral("/oauth2/token"));
        ASSERT_EQ(token.size(), 1);
        EXPECT_TRUE(token.first().body.split('&').contains(QByteArray(c.sent)));
    }
}

// Breaks the chain at the token request or at the user lookup and checks that the handler still
// runs exactly once.
TEST_F(BoxSignInTest, FailedExchangesStillEndTheSignInOnce)
{
    struct Case
    {
        const char *name;
        QRXLoopbackResponse token;
        QRXLoopbackResponse me;
        QString account;
    };
    // Without tokens the earlier account is cleared, and in the first case the valid user reply
    // goes unused. With tokens but no user in the reply, the earlier account stays.
    const Case cases[] = {
        {"a token reply without tokens", json(R"({"error":"invalid_grant"})"),
         json(R"({"login":"someone@example.org","id":"42"})"), QString()},
        {"a user lookup that describes no user", json(R"({"access_token":"a","refresh_token":"r","expires_in":60})"),
         json(R"({"type":"error","status":401})"), QStringLiteral("earlier@example.org")},
        {"a dropped token request", QRXLoopbackResponse::drop(), json("{}"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", QStringLiteral("/oauth2/token"), c.token);
        server.route("GET", QStringLiteral("/2.0/users/me"), c.me);
        auto p = std::make_shared<BoxProfile>();
        // A known earlier account lets the test tell a cleared name from one left alone.
        p->setUserAccount(QStringLiteral("earlier@example.org"));
        const QString state = startSignIn(*p);
        EXPECT_TRUE(completeAndWait(*p, QStringLiteral("code=abc&state=") + state));
        // Gives a wrong second run of the handler time to show up before the count is checked.
        QTest::qWait(100);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(p->userAccount(), c.account);
        EXPECT_TRUE(p->isSignedIn()) << "a kept code counts as signed in";
    }
}

TEST_F(BoxSignInTest, RefreshesTokensThatExpireWithinAMinute)
{
    struct Case
    {
        const char *name;
        qint64 secondsLeft;
        QString refreshToken;
        bool refreshed;
    };
    // 61 and 59 lie one second either side of the limit; exactly 60 would depend on how fast the
    // test runs. Without a refresh token nothing can be requested, so the old tokens stay.
    const Case cases[] = {
        {"61 seconds left", 61, QStringLiteral("r-1.x"), false},
        {"59 seconds left", 59, QStringLiteral("r-1.x"), true},
        {"expired", -100, QStringLiteral("r-1.x"), true},
        {"expired without a refresh token", -100, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auto p = std::make_shared<BoxProfile>();
        p->setUserAccount(kAccount);
        BoxAuthObject tokens;
        tokens.accessToken = QStringLiteral("old-access");
        tokens.refreshToken = c.refreshToken;
        tokens.expiresAfter = QDateTime::currentDateTimeUtc().addSecs(c.secondsLeft);
        p->setAuthObject(tokens);
        bool ran = false;
        p->refreshTokenIfNeeded([&ran] { ran = true; });
        // The handler runs in all four cases, including those where no refresh is made.
        ASSERT_TRUE(waitUntil([&ran] { return ran; }));
        const QList<QRXLoopbackRequest> token = requestsTo("POST", QStringLiteral("/oauth2/token"));
        EXPECT_EQ(token.size(), c.refreshed ? 1 : 0);
        EXPECT_EQ(p->authObject().accessToken, c.refreshed ? QStringLiteral("fresh-access") : QStringLiteral("old-access"));
        if (c.refreshed) {
            EXPECT_TRUE(token.first().body.split('&').contains("grant_type=refresh%5Ftoken"));
            // The token r-1.x contains a hyphen and a dot to show that both are escaped in the
            // form.
            EXPECT_TRUE(token.first().body.split('&').contains("refresh_token=r%2D1%2Ex"));
            // The new tokens replaced the account's record.
            const auto reloaded = BoxProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountNameKey"), kAccount}});
            // The dictionary names only the account, so the refresh token found here must come
            // from the keychain.
            EXPECT_EQ(reloaded->authObject().refreshToken, QStringLiteral("fresh-refresh"));
        }
    }
}

TEST_F(BoxSignInTest, AFailedRefreshKeepsTheTokens)
{
    server.route("POST", QStringLiteral("/oauth2/token"), QRXLoopbackResponse::withStatus(500, "oops"));
    profile->setUserAccount(kAccount);
    BoxAuthObject tokens;
    tokens.accessToken = QStringLiteral("old-access");
    tokens.refreshToken = QStringLiteral("old-refresh");
    tokens.expiresAfter = QDateTime::currentDateTimeUtc().addSecs(-5);
    profile->setAuthObject(tokens);
    // Puts the old tokens in the record first, so the reload can tell a kept record from one
    // overwritten with the empty set.
    profile->writeSecureDataToKeychain();
    bool ran = false;
    profile->refreshTokenIfNeeded([&ran] { ran = true; });
    ASSERT_TRUE(waitUntil([&ran] { return ran; }));
    // The reply held no tokens: the empty set is held, the record keeps the previous tokens.
    const auto reloaded = BoxProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountNameKey"), kAccount}});
    EXPECT_EQ(reloaded->authObject().refreshToken, QStringLiteral("old-refresh"));
}

} // namespace
