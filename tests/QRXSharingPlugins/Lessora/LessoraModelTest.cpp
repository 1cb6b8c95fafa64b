#include <QRXSharingPlugins/Lessora/LessoraModels.h>

#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

struct MediaCase
{
    const char *name;
    const char *json;
    bool decodes;
    qint64 errorCode;   // when it does not
};

class LessoraMediaDecodingTest : public ::testing::TestWithParam<MediaCase>
{
};

TEST_P(LessoraMediaDecodingTest, ViewCountIsRequiredAndKeysAreCaseSensitive)
{
    const MediaCase &c = GetParam();
    const QRXResult<LessoraMedia> media = LessoraMedia::decode(QByteArray(c.json));
    ASSERT_EQ(media.ok(), c.decodes);
    if (!c.decodes) {
        EXPECT_EQ(media.error().domain(), QLatin1String("NSCocoaErrorDomain"));
        EXPECT_EQ(media.error().code(), c.errorCode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LessoraMediaDecodingTest,
    ::testing::Values(MediaCase{"OnlyViewCount", R"({"ViewCount":3})", true, 0},
                      MediaCase{"NoViewCount", R"({"Hash":"h"})", false, 4865},
                      MediaCase{"NullViewCount", R"({"ViewCount":null})", false, 4865},
                      MediaCase{"StringViewCount", R"({"ViewCount":"3"})", false, 4864},
                      MediaCase{"FractionalViewCount", R"({"ViewCount":1.5})", false, 4864},
                      MediaCase{"ViewCountPastTheRange", R"({"ViewCount":1e30})", false, 4864},
                      MediaCase{"OwnerOfWrongType", R"({"ViewCount":1,"Owner":"x"})", false, 4864},
                      MediaCase{"OwnerFieldOfWrongType", R"({"ViewCount":1,"Owner":{"DisplayName":2}})", false, 4864},
                      MediaCase{"NotAnObject", R"([{"ViewCount":1}])", false, 4864},
                      MediaCase{"EmptyBody", "", false, 4864}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(LessoraModelTest, AMediaReplyKeepsItsFieldsAndIgnoresOtherKeys)
{
    const QRXResult<LessoraMedia> media = LessoraMedia::decode(
        R"({"ViewCount":9007199254740993,"Hash":"abc","hash":"lower","Title":"T","Owner":{"EmailAddress":"a@b"},"Extra":1})");
    ASSERT_TRUE(media.ok());
    EXPECT_EQ(media.value().ViewCount, 9007199254740993LL);
    EXPECT_EQ(media.value().Hash, QStringLiteral("abc"));
    EXPECT_EQ(media.value().Title, QStringLiteral("T"));
    ASSERT_TRUE(media.value().Owner.has_value());
    EXPECT_EQ(media.value().Owner->EmailAddress, QStringLiteral("a@b"));
    EXPECT_FALSE(media.value().QuizId.has_value());

    const QRXResult<LessoraMedia> lower = LessoraMedia::decode(R"({"ViewCount":0,"hash":"h"})");
    ASSERT_TRUE(lower.ok());
    EXPECT_FALSE(lower.value().Hash.has_value());
}

TEST(LessoraModelTest, AnInstanceNeedsAllThreeFields)
{
    EXPECT_TRUE(LessoraInstance::decode(R"({"InstanceDescription":"d","TenantId":"t","ClientId":"c"})").ok());
    for (const char *json : {R"({"TenantId":"t","ClientId":"c"})", R"({"InstanceDescription":"d","ClientId":"c"})",
                             R"({"InstanceDescription":"d","TenantId":"t"})",
                             R"({"InstanceDescription":"d","TenantId":"t","ClientId":null})"}) {
        SCOPED_TRACE(json);
        const QRXResult<LessoraInstance> instance = LessoraInstance::decode(QByteArray(json));
        ASSERT_FALSE(instance.ok());
        EXPECT_EQ(instance.error().code(), 4865);
    }
}

TEST(LessoraModelTest, LocationRepliesDecodeWholeOrNotAtAll)
{
    const QRXResult<EntitlementsLocationsResponse> missing = EntitlementsLocationsResponse::decode("{}");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().entitlementLocations.has_value());
    const QRXResult<EntitlementsLocationsResponse> null =
        EntitlementsLocationsResponse::decode(R"({"entitlementLocations":null})");
    ASSERT_TRUE(null.ok());
    EXPECT_FALSE(null.value().entitlementLocations.has_value());

    const QRXResult<EntitlementsLocationsResponse> full = EntitlementsLocationsResponse::decode(
        R"({"entitlementLocations":[{"product":"LessoraPro","locations":[{"product":"p","displayName":"D","baseUrl":"https://x/"}]}]})");
    ASSERT_TRUE(full.ok());
    ASSERT_EQ(full.value().entitlementLocations->size(), 1);
    const Location location = full.value().entitlementLocations->first().locations->first();
    EXPECT_EQ(location.displayName, QStringLiteral("D"));
    EXPECT_EQ(location.baseUrl, QStringLiteral("https://x/"));

    const QRXResult<EntitlementsLocationsResponse> numeric = EntitlementsLocationsResponse::decode(
        R"({"entitlementLocations":[{"product":"LessoraPro","locations":[{"baseUrl":"https://ok/"},{"baseUrl":5}]}]})");
    ASSERT_FALSE(numeric.ok());
    EXPECT_EQ(numeric.error().code(), 4864);
}

TEST(LessoraModelTest, EncodingLeavesUnsetFieldsOut)
{
    LessoraCreateMediaRequest request;
    EXPECT_TRUE(asDictionary(request).value().isEmpty());
    request.title = QStringLiteral("T");
    request.mediaFileId = QStringLiteral("F");
    EXPECT_EQ(asDictionary(request).value(),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("mediaFileId"), QStringLiteral("F")}}));
    request.Description = QStringLiteral("D");
    EXPECT_EQ(asDictionary(request).value().value(QStringLiteral("description")), QStringLiteral("D"));
    EXPECT_FALSE(asDictionary(request).value().contains(QStringLiteral("Description")));

    EXPECT_TRUE(asDictionary(Location()).value().isEmpty());
}

TEST(LessoraModelTest, ProductInformationHeaderHoldsTheSetPairsUnescaped)
{
    const QString version = QRXProductInfo::operatingSystemVersion();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();

    const QRXProductInfo info(QStringLiteral("Cap,ture=1"), QStringLiteral("2.0"));
    QStringList pairs = info.headerValue().split(QLatin1Char(','));
    // The comma inside the product name splits it too: values are written unchanged.
    EXPECT_TRUE(info.headerValue().contains(QStringLiteral("product=Cap,ture=1")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("productVersion=2.0")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("platform=MACOS")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("platformVersion=") + version));

    const QRXProductInfo noProduct(std::nullopt, QStringLiteral("2.0"));
    pairs = noProduct.headerValue().split(QLatin1Char(','));
    EXPECT_EQ(pairs.size(), 3);
    for (const QString &pair : pairs)
        EXPECT_FALSE(pair.startsWith(QLatin1String("product="))) << pair.toStdString();
}

} // namespace
