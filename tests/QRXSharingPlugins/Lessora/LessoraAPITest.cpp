/*
 * Checks the Lessora web calls by sending real requests to a loopback service and looking at both
 * the result and the recorded request. Three helpers turn the callback-based calls into blocking
 * ones that return a pair of optional value and optional error. Tests set up a reply on the
 * service, call a helper, and then compare the pair with the expected value or with an error
 * domain and code. Failures fall into two groups: the URL loading domain for missing tokens, bad
 * addresses and HTTP statuses, and the Cocoa domain for bodies that do not decode.
 */
#include "LessoraTestService.h"

#include <QRXSharingPlugins/Lessora/LessoraAPI.h>

#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

using LocationsResult = std::pair<std::optional<QList<EntitlementsLocations>>, std::optional<QRXError>>;
using InstanceResult = std::pair<std::optional<QList<LessoraInstance>>, std::optional<QRXError>>;
using MediaResult = std::pair<std::optional<LessoraMedia>, std::optional<QRXError>>;

// Blocks until the callback has stored its pair. The callback holds done by reference, so the wait
// has to come before the return.
LocationsResult fetchLocations(LessoraTestService &service)
{
    Completion<LocationsResult> done;
    LessoraAPI::getLessoraLocations(service.account, service.server.url(QStringLiteral("/ent")),
                                    [&done](auto list, auto error) { done.set({list, error}); });
    EXPECT_TRUE(done.wait());
    return done.value();
}

// Takes the account and base address separately, unlike fetchLocations, so that tests can pass a
// null account, an empty address or another server.
InstanceResult fetchInstance(const QRXAccountPtr &account, const QUrl &base)
{
    Completion<InstanceResult> done;
    LessoraAPI::getInstanceInformation(account, base, [&done](auto list, auto error) { done.set({list, error}); });
    EXPECT_TRUE(done.wait());
    return done.value();
}

// The product information is fixed to Capture 3.1, the values that the header check in the create
// test looks for.
MediaResult createMedia(const QRXAccountPtr &account, const QUrl &base, const LessoraCreateMediaRequest &request)
{
    Completion<MediaResult> done;
    LessoraAPI::createLessoraMedia(account, base, QRXProductInfo(QStringLiteral("Capture"), QStringLiteral("3.1")),
                                   request, [&done](auto media, auto error) { done.set({media, error}); });
    EXPECT_TRUE(done.wait());
    return done.value();
}

TEST(LessoraAPITest, LocationsKeepOnlyThePlatformProductsInReplyOrder)
{
    LessoraTestService service;
    // Of the four entries the first and last survive. The match is case-sensitive, which drops
    // lessorapro, and an entry without a product is dropped as well. LessoraEnterprise stays
    // although it has no locations.
    service.serveLocations(R"({"entitlementLocations":[
        {"product":"LessoraPro","locations":[{"product":"own","displayName":"P","baseUrl":"https://p/"}]},
        {"product":"lessorapro","locations":[]},
        {"locations":[]},
        {"product":"LessoraEnterprise"}]})");

    const LocationsResult result = fetchLocations(service);
    ASSERT_TRUE(result.first.has_value());
    EXPECT_FALSE(result.second.has_value());
    ASSERT_EQ(result.first->size(), 2);
    EXPECT_EQ(result.first->at(0).product, QStringLiteral("LessoraPro"));
    // The filter applies to the outer product; the product inside a location can be anything and
    // is passed on as it came.
    EXPECT_EQ(result.first->at(0).locations->first().product, QStringLiteral("own"));
    EXPECT_EQ(result.first->at(1).product, QStringLiteral("LessoraEnterprise"));

    const QRXLoopbackRequest request = service.server.requests().last();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + kLessoraToken);
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(request.query.isEmpty());
}

TEST(LessoraAPITest, AReplyWithoutAListIsNeitherAListNorAnError)
{
    LessoraTestService service;
    // A missing list leaves both halves of the pair empty, so callers cannot take the absence of
    // an error as proof that there is a list. An empty array, served further down, does give a
    // list with no entries.
    service.serveLocations("{}");
    LocationsResult result = fetchLocations(service);
    EXPECT_FALSE(result.first.has_value());
    EXPECT_FALSE(result.second.has_value());

    service.serveLocations(R"({"entitlementLocations":[]})");
    result = fetchLocations(service);
    ASSERT_TRUE(result.first.has_value());
    EXPECT_TRUE(result.first->isEmpty());
}

// One HTTP reply and whether its body should reach the caller.
struct StatusCase
{
    int status;
    QByteArray body;
    bool succeeds;
};

class LessoraAPIStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(LessoraAPIStatusTest, OnlyTwoHundredToThreeNinetyNineHandTheBodyOn)
{
    const StatusCase &c = GetParam();
    LessoraTestService service;
    service.server.route("GET", QStringLiteral("/tenant/api/v1/instanceinformation"),
                         QRXLoopbackResponse::json(c.status, c.body));
    const InstanceResult result = fetchInstance(service.account, QUrl(service.instanceBase()));
    if (c.succeeds) {
        ASSERT_TRUE(result.first.has_value());
        // The reply is a single object, yet the call hands it on as a list, here with one element.
        EXPECT_EQ(result.first->size(), 1);
        EXPECT_EQ(result.first->first().ClientId, QStringLiteral("c"));
        return;
    }
    // The 400 and 503 cases carry a body that would decode, so this shows that the status is
    // judged before the body is used.
    EXPECT_FALSE(result.first.has_value());
    ASSERT_TRUE(result.second.has_value());
    EXPECT_EQ(result.second->domain(), QLatin1String("NSURLErrorDomain"));
    // The error code is -1 whatever the status; the HTTP status itself is found under statusCode
    // in the user info.
    EXPECT_EQ(result.second->code(), -1);
    EXPECT_EQ(result.second->userInfo().value(QStringLiteral("statusCode")).toLongLong(), c.status);
}

// A complete record, so that when a reply containing it fails, the cause is the status, the scheme
// or the array around it and not a missing field.
const QByteArray kInstance = R"({"InstanceDescription":"d","TenantId":"t","ClientId":"c"})";

// The pair 399 and 400 pins the boundary: the first still succeeds and the second fails with the
// same body. Each status may appear once, since it forms the test's name.
INSTANTIATE_TEST_SUITE_P(Statuses, LessoraAPIStatusTest,
                         ::testing::Values(StatusCase{200, kInstance, true}, StatusCase{399, kInstance, true},
                                           StatusCase{400, kInstance, false},
                                           StatusCase{401, R"({"error":"expired"})", false},
                                           StatusCase{404, R"({"error":"missing"})", false},
                                           StatusCase{503, kInstance, false}),
                         [](const auto &param) { return "Status" + std::to_string(param.param.status); });

TEST(LessoraAPITest, BodiesThatDoNotDecodeFailEveryCall)
{
    LessoraTestService service;
    service.serveLocations("");
    // The call returns a list but expects an object from the server, so even a valid record fails
    // when it is wrapped in an array.
    service.server.route("GET", QStringLiteral("/tenant/api/v1/instanceinformation"),
                         QRXLoopbackResponse::json(200, QByteArray("[" + kInstance + "]")));
    service.serveMedia("");

    const LocationsResult locations = fetchLocations(service);
    EXPECT_FALSE(locations.first.has_value());
    ASSERT_TRUE(locations.second.has_value());
    EXPECT_EQ(locations.second->domain(), QLatin1String("NSCocoaErrorDomain"));

    const InstanceResult instance = fetchInstance(service.account, QUrl(service.instanceBase()));
    ASSERT_TRUE(instance.second.has_value());
    EXPECT_EQ(instance.second->domain(), QLatin1String("NSCocoaErrorDomain"));

    // An empty request is enough here, because the reply is what has to fail.
    const MediaResult media = createMedia(service.account, QUrl(service.instanceBase()), {});
    ASSERT_TRUE(media.second.has_value());
    EXPECT_EQ(media.second->domain(), QLatin1String("NSCocoaErrorDomain"));
}

TEST(LessoraAPITest, WithoutATokenNothingIsSent)
{
    LessoraTestService service;
    service.account->setAccessToken(std::nullopt);
    const QUrl base(service.instanceBase());
    // The assertions return from this lambda and not from the test, so the remaining calls are
    // still checked after one fails.
    const auto expectAuthenticationRequired = [](const std::optional<QRXError> &error) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain(), QLatin1String("NSURLErrorDomain"));
        // This is NSURLErrorUserAuthenticationRequired. The user info is empty because no HTTP
        // reply exists to take a status from.
        EXPECT_EQ(error->code(), -1013);
        EXPECT_TRUE(error->userInfo().isEmpty());
    };
    expectAuthenticationRequired(fetchLocations(service).second);
    expectAuthenticationRequired(fetchInstance(service.account, base).second);
    expectAuthenticationRequired(createMedia(service.account, base, {}).second);
    // A null account is treated like an account without a token and gives the same error.
    expectAuthenticationRequired(fetchInstance(nullptr, base).second);
    // Proves that the four calls failed before any request reached the server.
    EXPECT_EQ(service.server.requestCount(), 0);
}

TEST(LessoraAPITest, AddressesThatCannotBeReachedFailWithTheURLLoadingError)
{
    LessoraTestService service;
    // An empty address fails with NSURLErrorBadURL.
    const InstanceResult bad = fetchInstance(service.account, QUrl());
    ASSERT_TRUE(bad.second.has_value());
    EXPECT_EQ(bad.second->code(), -1000);

    // The token never travels unencrypted, whatever address a reply names.
    QRXLoopbackServer plain;
    // This server would answer with a valid record, so the failure below can come just from
    // refusing plain HTTP.
    plain.route("GET", QStringLiteral("/tenant/api/v1/instanceinformation"), QRXLoopbackResponse::json(200, kInstance));
    const InstanceResult unencrypted = fetchInstance(service.account, plain.url(QStringLiteral("/tenant")));
    ASSERT_TRUE(unencrypted.second.has_value());
    EXPECT_EQ(unencrypted.second->code(), -1022);
    // The refusal has to happen before connecting; an error after the request was sent would
    // already have given the token away.
    EXPECT_EQ(plain.requestCount(), 0);

    // The address is taken while the server is listening, and the inner scope then destroys the
    // server. What is left is a well-formed https address whose port nobody answers, which gives
    // NSURLErrorCannotConnectToHost.
    QUrl closed;
    {
        QRXLoopbackServer gone(QRXLoopbackServer::Scheme::https);
        closed = gone.url(QStringLiteral("/tenant"));
    }
    const InstanceResult refused = fetchInstance(service.account, closed);
    EXPECT_FALSE(refused.first.has_value());
    ASSERT_TRUE(refused.second.has_value());
    EXPECT_EQ(refused.second->domain(), QLatin1String("NSURLErrorDomain"));
    EXPECT_EQ(refused.second->code(), -1004);
}

TEST(LessoraAPITest, CreateMediaPostsTheSetFieldsAndTheProductInformation)
{
    LessoraTestService service;
    service.serveMedia(R"({"ViewCount":0,"Hash":"h1"})");
    LessoraCreateMediaRequest request;
    request.title = QStringLiteral("Lesson");
    request.Description = QStringLiteral("About fractions");
    request.mediaFileId = QStringLiteral("file-1");

    const MediaResult result = createMedia(service.account, QUrl(service.instanceBase()), request);
    // On failure the message shows the error code, or 0 if there was no error either.
    ASSERT_TRUE(result.first.has_value()) << (result.second ? result.second->code() : 0);
    EXPECT_EQ(result.first->Hash, QStringLiteral("h1"));

    const QRXLoopbackRequest sent = service.server.requests().last();
    EXPECT_EQ(sent.path, QStringLiteral("/tenant/api/v4/media"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer ") + kLessoraToken);
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order. The
    // three fields set above are there and nothing else, and the member Description is sent as a
    // lower-case description.
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("description"), QStringLiteral("mediaFileId"), QStringLiteral("title")}));
    EXPECT_EQ(body.value(QStringLiteral("description")).toString(), QStringLiteral("About fractions"));
    // The header is a comma-separated list of key=value pairs. Checking for membership keeps the
    // test independent of their order and of the system version.
    const QList<QByteArray> pairs = sent.header("QrxProductInfo").split(',');
    EXPECT_TRUE(pairs.contains("product=Capture"));
    EXPECT_TRUE(pairs.contains("productVersion=3.1"));
    EXPECT_TRUE(pairs.contains("platform=MACOS"));
}

TEST(LessoraAPITest, AppendingAComponentKeepsTheBasePath)
{
    EXPECT_EQ(LessoraAPI::appendingPathComponent(QUrl(QStringLiteral("https://h/tenant")), QStringLiteral("api/v4/media")),
              QUrl(QStringLiteral("https://h/tenant/api/v4/media")));
    EXPECT_EQ(LessoraAPI::appendingPathComponent(QUrl(QStringLiteral("https://h/")), QStringLiteral("abc")),
              QUrl(QStringLiteral("https://h/abc")));
    EXPECT_EQ(LessoraAPI::appendingPathComponent(QUrl(QStringLiteral("https://h")), QStringLiteral("abc")),
              QUrl(QStringLiteral("https://h/abc")));
}

} // namespace
