#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

struct Heard
{
    int answers = 0;
    std::optional<QVariantMap> userInfo;
    std::optional<QRXError> error;
};

QRXSharingRedirectRoute::Answer recorder(const std::shared_ptr<Heard> &heard)
{
    return [heard](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
        ++heard->answers;
        heard->userInfo = std::move(userInfo);
        heard->error = std::move(error);
    };
}

TEST(RedirectRegistry, ARouteAcceptsItsSchemeAndTheHostAndPathItNames)
{
    const struct
    {
        const char *address;
        const char *redirect;
        bool accepted;
    } cases[] = {
        {"com.example.app://box/authorize", "com.example.app://box/authorize?code=1&state=2", true},
        {"com.example.app://box/authorize", "COM.Example.App://BOX/authorize?code=1", true},
        {"com.example.app://box/authorize", "com.example.app://slack/authorize?code=1", false},
        {"com.example.app://box/authorize", "com.example.app://box/other?code=1", false},
        {"com.example.app://box/authorize", "https://box/authorize?code=1", false},
        {"com.example.app://box", "com.example.app://box/any/path#x", true},
        {"com.example.apps.123:/oauthredirect", "com.example.apps.123:/oauthredirect?code=c&state=s", true},
        {"com.example.apps.123:/oauthredirect", "com.example.apps.123:/elsewhere?code=c", false},
        {"", "com.example.app://box/authorize", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.redirect);
        QRXSharingRedirectRegistry registry;
        registry.addRoute(QRXSharingRedirectRoute::handingBack([address = QString::fromLatin1(c.address)] { return QUrl(address); }));
        EXPECT_EQ(registry.accepts(QUrl(QString::fromLatin1(c.redirect))), c.accepted);
        auto heard = std::make_shared<Heard>();
        EXPECT_EQ(registry.dispatch(QUrl(QString::fromLatin1(c.redirect)), recorder(heard)), c.accepted);
        ASSERT_EQ(heard->answers, c.accepted ? 1 : 0);
        if (c.accepted) {
            ASSERT_TRUE(heard->userInfo);
            EXPECT_EQ(heard->userInfo->value(QStringLiteral("response")).toUrl(), QUrl(QString::fromLatin1(c.redirect)));
        }
    }
}

TEST(RedirectRegistry, TheFirstAcceptingRouteConsumesAndARemovedRouteNoLonger)
{
    QRXSharingRedirectRegistry registry;
    int first = 0, second = 0;
    const auto address = [] { return QUrl(QStringLiteral("x-test://out/auth")); };
    const int id = registry.addRoute({address, [&](const QUrl &, const QRXSharingRedirectRoute::Answer &) { ++first; }});
    registry.addRoute({address, [&](const QUrl &, const QRXSharingRedirectRoute::Answer &) { ++second; }});
    EXPECT_TRUE(registry.dispatch(QUrl(QStringLiteral("x-test://out/auth?code=1")), {}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    registry.removeRoute(id);
    EXPECT_TRUE(registry.dispatch(QUrl(QStringLiteral("x-test://out/auth?code=1")), {}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Every output that signs in through a redirect to the host has its route in the process's
// registry, and its own consumer answers.
TEST(RedirectRegistry, EachOutputsRedirectReachesItsOwnConsumer)
{
    const QString google = GoogleSettings::redirectURL() + QStringLiteral("?code=c&state=s");
    const struct
    {
        const char *name;
        QString redirect;
        bool handedBack;        // the output reads {"response": URL} itself
        const char *errorDomain;  // otherwise its own consumer refused the unexpected redirect
    } cases[] = {
        {"Box", QStringLiteral("com.velmarine.framix2022://box/authorize?code=a&state=b"), true, nullptr},
        {"Slack", QStringLiteral("com.velmarine.framix2022://slack/authorize?code=a&state=b"), true, nullptr},
        {"Google", google, true, nullptr},
        {"Dropbox", QStringLiteral("com.velmarine.framix2022://dropbox/authorize?code=a&state=b"), false, "DropboxAuthErrorDomain"},
        {"Panopto", QStringLiteral("velmarineframix://output/panopto/auth#error=denied"), false, "QRXSharing.PanoptoError"},
    };
    QRXSharingRedirectRegistry &registry = QRXSharingRedirectRegistry::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl redirect(c.redirect);
        ASSERT_TRUE(registry.accepts(redirect));
        auto heard = std::make_shared<Heard>();
        ASSERT_TRUE(registry.dispatch(redirect, recorder(heard)));
        ASSERT_TRUE(test::waitUntil([&] { return heard->answers > 0; }));
        EXPECT_EQ(heard->answers, 1);
        if (c.handedBack) {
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
    EXPECT_FALSE(registry.dispatch(QUrl(QStringLiteral("https://example.com/box/authorize?code=a")), {}));
}

} // namespace
