/*
 * Checks how a sign-in redirect, a URL opened on the host's own scheme, finds the output that must
 * consume it. The first three tests fill a registry of their own with test routes and pin address
 * matching, the order of routes and the check against the waiting sign-in. The last starts the
 * sign-ins of six real outputs, takes each state from the authorize page that the fake workspace
 * recorded, and sends redirects built from it through the process's shared registry. Answers are
 * gathered in a shared record, so a refused redirect shows as a record that stays untouched. A
 * sign-in has to be started before its state can be read.
 */
#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>
#include <QRXSharingPlugins/Box/BoxConstants.h>
#include <QRXSharingPlugins/Box/BoxProfile.h>
#include <QRXSharingPlugins/Dropbox/DropboxClientsManager.h>
#include <QRXSharingPlugins/Dropbox/DropboxProfile.h>
#include <QRXSharingPlugins/Dropbox/DropboxSettings.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveProfile.h>
#include <QRXSharingPlugins/Panopto/PanoptoConstants.h>
#include <QRXSharingPlugins/Panopto/PanoptoProfile.h>
#include <QRXSharingPlugins/Slack/SlackConstants.h>
#include <QRXSharingPlugins/Slack/SlackProfile.h>
#include <QRXSharingPlugins/YouTube/YouTubeProfile.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestSignInProfile.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

struct Heard
{
    // Counted apart from the values, so that no answer, an answer holding neither value and a
    // second answer can be told from each other.
    int answers = 0;
    std::optional<QVariantMap> userInfo;
    std::optional<QRXError> error;
};

QRXSharingRedirectRoute::Answer recorder(const std::shared_ptr<Heard> &heard)
{
    // The lambda keeps its own share of the record, so an answer that comes after dispatch has
    // returned still has somewhere to go.
    return [heard](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
        ++heard->answers;
        heard->userInfo = std::move(userInfo);
        heard->error = std::move(error);
    };
}

// The URL with one more query item.
QUrl withQueryItem(QUrl url, const QString &name, const QString &value)
{
    QUrlQuery query(url);
    // addQueryItem appends and does not replace an item of the same name. A URL that already has
    // state=S ends up with state=S&state=x, which the case with two states below depends on. A
    // fragment stays where it was.
    query.addQueryItem(name, value);
    url.setQuery(query);
    return url;
}

TEST(RedirectRegistry, ARouteAcceptsItsSchemeAndTheHostAndPathItNames)
{
    const struct
    {
        const char *address;
        const char *redirect;
        bool accepted;
    } cases[] = {
        {"com.example.app://box/authorize", "com.example.app://box/authorize?code=1", true},
        {"com.example.app://box/authorize", "COM.Example.App://BOX/authorize?code=1", true},
        {"com.example.app://box/authorize", "com.example.app://slack/authorize?code=1", false},
        {"com.example.app://box/authorize", "com.example.app://box/other?code=1", false},
        {"com.example.app://box/authorize", "https://box/authorize?code=1", false},
        {"com.example.app://box", "com.example.app://box/any/path#x", true},
        {"com.example.apps.123:/oauthredirect", "com.example.apps.123:/oauthredirect?code=c", true},
        {"com.example.apps.123:/oauthredirect", "com.example.apps.123:/elsewhere?code=c", false},
        {"", "com.example.app://box/authorize", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.redirect);
        // A new registry for each row, so that only the route under test can accept the redirect.
        QRXSharingRedirectRegistry registry;
        registry.addRoute(QRXTestSignInProfile::route(QString::fromLatin1(c.address)));
        auto waiting = std::make_shared<QRXTestSignInProfile>();
        waiting->authFlowWithCompletionHandler({});
        // Every row carries the right state, the refused ones too, so a refusal can come only from
        // the address.
        const QUrl redirect =
            withQueryItem(QUrl(QString::fromLatin1(c.redirect)), QStringLiteral("state"), waiting->state);
        // accepts sees the URL alone, while dispatch also weighs the waiting profile. Since that
        // profile and its state are right here, both must give the same result.
        EXPECT_EQ(registry.accepts(redirect), c.accepted);
        auto heard = std::make_shared<Heard>();
        EXPECT_EQ(registry.dispatch(redirect, waiting, recorder(heard)), c.accepted);
        // The test route answers before dispatch returns, so the count can be read without
        // waiting.
        ASSERT_EQ(heard->answers, c.accepted ? 1 : 0);
        if (c.accepted) {
            ASSERT_TRUE(heard->userInfo);
            // The redirect is handed back whole under "response", with its query and fragment
            // unchanged.
            EXPECT_EQ(heard->userInfo->value(QStringLiteral("response")).toUrl(), redirect);
        }
    }
}

TEST(RedirectRegistry, TheFirstAcceptingRouteConsumesAndARemovedRouteNoLonger)
{
    QRXSharingRedirectRegistry registry;
    int first = 0, second = 0;
    const auto address = [] { return QUrl(QStringLiteral("x-test://out/auth")); };
    const QRXClass *owner = &QRXTestSignInProfile::staticClass();
    // The counter is the test's own local, captured by reference, so these consumers may run only
    // while the test does. They never call the answer: dispatch returns true because a route took
    // the redirect, not because somebody answered.
    const auto counting = [](int &count) {
        return [&count](const QUrl &, const QRXSharingRedirectRoute::Answer &) { ++count; };
    };
    // Both routes have the same address and owner, so only the order in which they were added can
    // decide between them. The id is kept for the removal below.
    const int id = registry.addRoute({address, counting(first), owner});
    registry.addRoute({address, counting(second), owner});
    auto waiting = std::make_shared<QRXTestSignInProfile>();
    waiting->authFlowWithCompletionHandler({});
    const QUrl redirect = waiting->redirect(QStringLiteral("x-test://out/auth"));
    EXPECT_TRUE(registry.dispatch(redirect, waiting, {}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Removing by id takes out the first route alone. Its twin with the same address then gets the
    // very same redirect.
    registry.removeRoute(id);
    EXPECT_TRUE(registry.dispatch(redirect, waiting, {}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// A test profile of its own class, whose sign-ins the test routes do not answer.
class OtherSignInProfile : public QRXTestSignInProfile
{
    QRX_OBJECT(OtherSignInProfile)
};
QRX_DEFINE_CLASS(OtherSignInProfile)

// Any page can open the host's URL schemes: only the output whose sign-in waits consumes a
// redirect, and only the one that sign-in asked for; anything else is refused, unheard.
TEST(RedirectRegistry, OnlyTheWaitingSignInsOutputConsumesTheRedirectItAskedFor)
{
    const QString ours = QStringLiteral("x-test://ours/auth");
    const QString theirs = QStringLiteral("x-test://theirs/auth");
    QRXSharingRedirectRegistry registry;
    registry.addRoute(QRXTestSignInProfile::route(ours));
    // The route is made without a profile class and gets one on the next line, so it is tied to
    // the other class and not to the waiting profile. The third route keeps none and therefore
    // answers no sign-in.
    QRXSharingRedirectRoute other = QRXSharingRedirectRoute::handingBack([theirs] { return QUrl(theirs); });
    other.profileClass = &OtherSignInProfile::staticClass();
    registry.addRoute(other);
    registry.addRoute(QRXSharingRedirectRoute::handingBack([] { return QUrl(QStringLiteral("x-test://nobody/auth")); }));

    auto waiting = std::make_shared<QRXTestSignInProfile>();
    waiting->authFlowWithCompletionHandler({});
    // Of the same class as the waiting profile but never started, which shows that a matching
    // class alone is not enough.
    auto notStarted = std::make_shared<QRXTestSignInProfile>();
    auto plain = std::make_shared<QRXTestProfile>();
    // The first row is the one that works. Each row after it spoils one thing, the state, the
    // address or the profile, so that a failure points to a single check.
    const struct
    {
        const char *name;
        QRXProfilePtr waiting;
        QUrl redirect;
        bool consumed;
    } cases[] = {
        {"its own redirect", waiting, waiting->redirect(ours), true},
        {"a wrong state", waiting, QUrl(ours + QStringLiteral("?code=1&state=WRONG")), false},
        {"no state", waiting, QUrl(ours + QStringLiteral("?code=1")), false},
        {"its state, then another", waiting,
         withQueryItem(waiting->redirect(ours), QStringLiteral("state"), QStringLiteral("x")), false},
        {"another output's address", waiting, waiting->redirect(theirs), false},
        {"a route that answers no sign-in", waiting, waiting->redirect(QStringLiteral("x-test://nobody/auth")), false},
        {"no output's address", waiting, waiting->redirect(QStringLiteral("x-test://elsewhere/auth")), false},
        {"no sign-in started", notStarted, waiting->redirect(ours), false},
        {"a profile without redirects", plain, waiting->redirect(ours), false},
        {"nothing waits", nullptr, waiting->redirect(ours), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = std::make_shared<Heard>();
        EXPECT_EQ(registry.dispatch(c.redirect, c.waiting, recorder(heard)), c.consumed);
        // A refusal must also leave the recorder uncalled; returning false after having answered
        // would still fail here.
        EXPECT_EQ(heard->answers, c.consumed ? 1 : 0);
    }
}

// Every output that signs in through a redirect to the host has its route in the process's
// registry: the redirect its started sign-in asked for reaches the output's own consumer, which
// answers; one with another state, or one to another output's address, does not.
class OutputRedirects : public testing::Test
{
protected:
    // The value of the opened authorize page's parameter, inside its inner parameters for Panopto.
    QString openedState(bool inner = false)
    {
        // The list grows over the whole test as one output after another signs in, so the newest
        // entry belongs to the sign-in just started.
        const QList<QUrl> opened = workspace.workspace().openedURLs();
        // Without an opened page the state is empty, which the caller's assertion on the state
        // reports.
        if (opened.isEmpty())
            return {};
        QUrlQuery query(opened.last());
        // Panopto's state sits one level deeper: redirectParams holds a whole query as an encoded
        // value, which has to be decoded before it can be parsed as a query of its own.
        if (inner)
            query = QUrlQuery(query.queryItemValue(QStringLiteral("redirectParams"), QUrl::FullyDecoded));
        return query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }

    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
};

TEST_F(OutputRedirects, EachOutputsConsumerHearsOnlyTheRedirectItsSignInAskedFor)
{
    struct Case
    {
        const char *name;
        QRXProfilePtr profile;
        std::function<QString()> start;                       // starts the sign-in; its state
        std::function<QUrl(const QString &state)> redirect;   // the service's redirect with a state
        const char *errorDomain;                              // none: the redirect is handed back
    };
    // Gives for example address?code=a&state=S. With a null state the URL ends in "&state=", so
    // that refused case has an empty state rather than a missing one.
    const auto queryRedirect = [](const QString &address, const QString &extra) {
        return [address, extra](const QString &state) {
            return QUrl(address + QStringLiteral("?") + extra + QStringLiteral("&state=") + state);
        };
    };
    // The profiles are declared before the table because its start functions capture them by
    // reference.
    auto box = std::make_shared<BoxProfile>();
    auto slack = std::make_shared<SlackProfile>();
    auto drive = std::make_shared<GoogleDriveProfile>();
    auto youtube = std::make_shared<YouTubeProfile>();
    auto dropbox = std::make_shared<DropboxProfile>();
    auto panopto = std::make_shared<PanoptoProfile>();
    // Google Drive and YouTube use one and the same redirect address, so the address alone cannot
    // tell which of the two signed in.
    const std::vector<Case> cases = {
        {"Box", box, [&] { box->authFlowWithCompletionHandler({}); return openedState(); },
         queryRedirect(BoxConstants::redirectUrl(), QStringLiteral("code=a")), nullptr},
        {"Slack", slack, [&] { slack->authFlowWithCompletionHandler({}); return openedState(); },
         queryRedirect(SlackConstants::redirectUrl(), QStringLiteral("code=a")), nullptr},
        {"Google Drive", drive, [&] { drive->authFlowWithCompletionHandler({}); return openedState(); },
         queryRedirect(GoogleSettings::redirectURL(), QStringLiteral("code=a")), nullptr},
        {"YouTube", youtube, [&] { youtube->authFlowWithCompletionHandler({}); return openedState(); },
         queryRedirect(GoogleSettings::redirectURL(), QStringLiteral("code=a")), nullptr},
        // Refused by the user, so that the consumer answers without going to the network.
        {"Dropbox", dropbox,
         [&] {
             // Dropbox is given the function that opens its page. Passing the URL to the fake
             // workspace puts it in the list that openedState reads.
             DropboxClientsManager::authorizeFromControllerDesktop(std::nullopt, [this](const QUrl &url) {
                 workspace.workspace().openURL(url);
             });
             return openedState();
         },
         queryRedirect(DropboxSettings::redirectURL(), QStringLiteral("error=access_denied")),
         DropboxClientsManager::authErrorDomain},
        {"Panopto", panopto, [&] { panopto->authFlowWithCompletionHandler({}); return openedState(true); },
         [](const QString &state) {
             // Panopto's values come in the fragment, after "#", and not in the query.
             return QUrl(PanoptoConstants::framixRedirectUri() + QStringLiteral("#error=denied&state=") + state);
         },
         "QRXSharing.PanoptoError"},
    };
    QRXSharingRedirectRegistry &registry = QRXSharingRedirectRegistry::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString state = c.start();
        // With an empty state the right redirect would equal the one with an empty state that must
        // be refused below.
        ASSERT_FALSE(state.isEmpty());
        const QUrl redirect = c.redirect(state);
        ASSERT_TRUE(registry.accepts(redirect));

        auto heard = std::make_shared<Heard>();
        // To another output's address (Slack's for Box, Box's for the others), with this state.
        const QString otherAddress = std::string(c.name) == "Box" ? SlackConstants::redirectUrl() : BoxConstants::redirectUrl();
        const QUrl elsewhere = queryRedirect(otherAddress, QStringLiteral("code=a"))(state);
        // The refused redirects go first, while the sign-in waits. That the right one is still
        // consumed afterwards proves that none of them ended it.
        for (const QUrl &refused : {c.redirect(QStringLiteral("WRONG")), c.redirect(QString()), elsewhere}) {
            SCOPED_TRACE(refused.toString().toStdString());
            EXPECT_FALSE(registry.dispatch(refused, c.profile, recorder(heard)));
        }
        ASSERT_TRUE(registry.dispatch(redirect, c.profile, recorder(heard)));
        // A real consumer may answer later than dispatch returns. The count checked next also
        // covers the refused redirects, since all of them share this record.
        ASSERT_TRUE(waitUntil([&] { return heard->answers > 0; }));
        EXPECT_EQ(heard->answers, 1);
        if (!c.errorDomain) {
            ASSERT_TRUE(heard->userInfo);
            EXPECT_EQ(heard->userInfo->value(QStringLiteral("response")).toUrl(), redirect);
            EXPECT_FALSE(heard->error);
        } else {
            EXPECT_FALSE(heard->userInfo);
            ASSERT_TRUE(heard->error);
            EXPECT_EQ(heard->error->domain(), QLatin1String(c.errorDomain));
        }
    }
    EXPECT_FALSE(registry.accepts(QUrl(QStringLiteral("com.velmarine.framix2022://nobody/authorize?code=a"))));
    EXPECT_FALSE(registry.accepts(QUrl(QStringLiteral("https://example.com/box/authorize?code=a"))));
}

} // namespace
