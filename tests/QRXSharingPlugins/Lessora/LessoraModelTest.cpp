/*
 * Pins how the Lessora records are read from JSON and written back, without any network. Each
 * decode call returns either a whole record or a Cocoa-domain error, and the tests tell the two
 * error codes apart: 4865 for a required value that is missing or null, 4864 for data of the wrong
 * shape. Optional fields stay unset when absent and are left out again when encoding. The last
 * test covers the header form of the product information, which is plain text and not JSON.
 */
#include <QRXSharingPlugins/Lessora/LessoraModels.h>

#include <tests/support/QRXTestPrinters.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

struct MediaCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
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
    // Asserted and not just expected, because the code below reads the error, which exists just
    // for a failed decode.
    ASSERT_EQ(media.ok(), c.decodes);
    if (!c.decodes) {
        EXPECT_EQ(media.error().domain(), QLatin1String("NSCocoaErrorDomain"));
        EXPECT_EQ(media.error().code(), c.errorCode);
    }
}

// Null counts as missing for the required ViewCount and gives 4865. A string, a fraction or 1e30,
// which is far beyond a 64-bit integer, gives 4864. Owner may be left out, but if it is there with
// a wrong type, at its own level or in one of its fields, the whole record fails.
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
    // The count is 2^53 + 1, the first whole number a double cannot hold. Reading it through a
    // double would give 9007199254740992, so this proves that integers are read exactly.
    const QRXResult<LessoraMedia> media = LessoraMedia::decode(
        R"({"ViewCount":9007199254740993,"Hash":"abc","hash":"lower","Title":"T","Owner":{"EmailAddress":"a@b"},"Extra":1})");
    ASSERT_TRUE(media.ok());
    EXPECT_EQ(media.value().ViewCount, 9007199254740993LL);
    // The reply has both Hash and hash; the lower-case one is an unknown key and must not
    // overwrite the value.
    EXPECT_EQ(media.value().Hash, QStringLiteral("abc"));
    EXPECT_EQ(media.value().Title, QStringLiteral("T"));
    ASSERT_TRUE(media.value().Owner.has_value());
    EXPECT_EQ(media.value().Owner->EmailAddress, QStringLiteral("a@b"));
    EXPECT_FALSE(media.value().QuizId.has_value());

    // With just the lower-case key present, Hash stays unset and decoding still succeeds, since
    // ViewCount is the one required field.
    const QRXResult<LessoraMedia> lower = LessoraMedia::decode(R"({"ViewCount":0,"hash":"h"})");
    ASSERT_TRUE(lower.ok());
    EXPECT_FALSE(lower.value().Hash.has_value());
}

TEST(LessoraModelTest, AnInstanceNeedsAllThreeFields)
{
    EXPECT_TRUE(LessoraInstance::decode(R"({"InstanceDescription":"d","TenantId":"t","ClientId":"c"})").ok());
    // Leaves out each field in turn and then sets one to null, which counts as missing too.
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
    // The list is optional, so both a missing key and an explicit null decode successfully to an
    // unset list. This is how the API call can end with neither a list nor an error.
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

    // The first location is fine and the second has a number for its baseUrl. The error is not
    // skipped over: one bad entry deep in the reply fails all of it, so callers get no partial
    // list.
    const QRXResult<EntitlementsLocationsResponse> numeric = EntitlementsLocationsResponse::decode(
        R"({"entitlementLocations":[{"product":"LessoraPro","locations":[{"baseUrl":"https://ok/"},{"baseUrl":5}]}]})");
    ASSERT_FALSE(numeric.ok());
    EXPECT_EQ(numeric.error().code(), 4864);
}

TEST(LessoraModelTest, EncodingLeavesUnsetFieldsOut)
{
    LessoraCreateMediaRequest request;
    // A request with nothing set is valid and encodes to an empty dictionary; no nulls are written
    // for unset fields.
    EXPECT_TRUE(asDictionary(request).value().isEmpty());
    request.title = QStringLiteral("T");
    request.mediaFileId = QStringLiteral("F");
    EXPECT_EQ(asDictionary(request).value(),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("mediaFileId"), QStringLiteral("F")}}));
    // The member is spelled Description but its JSON key is description, and the capitalised form
    // must not appear as well.
    request.Description = QStringLiteral("D");
    EXPECT_EQ(asDictionary(request).value().value(QStringLiteral("description")), QStringLiteral("D"));
    EXPECT_FALSE(asDictionary(request).value().contains(QStringLiteral("Description")));

    EXPECT_TRUE(asDictionary(Location()).value().isEmpty());
}

// Each record with every field set: decoding and encoding again gives the same JSON.
TEST(LessoraModelTest, EveryRecordEncodesWhatItDecoded)
{
    // Compares parsed objects, so key order and spacing do not matter, but an extra, lost or
    // renamed key does. An assertion that fails here leaves just this lambda, and the other
    // records are still checked.
    const auto roundTrip = [](auto decoded, const char *json) {
        SCOPED_TRACE(json);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value().toJSON(), QJsonDocument::fromJson(json).object());
    };
    const char *location = R"({"product":"p","displayName":"D","baseUrl":"https://x/"})";
    roundTrip(Location::decode(location), location);
    // The inner locations are filled in partly, to show that unset fields stay out in nested
    // records too.
    const char *entitlement = R"({"product":"LessoraPro","locations":[{"product":"p"},{"baseUrl":"https://y/"}]})";
    roundTrip(EntitlementsLocations::decode(entitlement), entitlement);
    // An empty locations list and an entry with no fields have to stay distinct: the first is
    // written back as [] and the second as {}.
    const char *response = R"({"entitlementLocations":[{"product":"LessoraPro","locations":[]},{}]})";
    roundTrip(EntitlementsLocationsResponse::decode(response), response);
    const char *instance = R"({"InstanceDescription":"d","TenantId":"t","ClientId":"c"})";
    roundTrip(LessoraInstance::decode(instance), instance);
    const char *request = R"({"description":"D","title":"T","parentFolderHash":"h","privacy":"p",)"
                          R"("transcriptionOption":"o","mediaFileId":"F"})";
    roundTrip(LessoraCreateMediaRequest::decode(request), request);
    const char *owner = R"({"VelmarineId":"v","DisplayName":"N","LastAccess":"l","FirstAccess":"f","EmailAddress":"a@b"})";
    roundTrip(LessoraOwner::decode(owner), owner);
    // The negative ViewCount shows that a value is checked for type and range of the integer, not
    // for making sense as a count.
    const char *media = R"({"QuizId":"q","ViewCount":-4,"UploadDateTime":"u","StorageFileId":"s","ShareDateTime":"d",)"
                        R"("Owner":{"DisplayName":"N"},"ParentFolder":"pf","OriginalStorageFileId":"o","Title":"T",)"
                        R"("Privacy":"p","Hash":"h"})";
    roundTrip(LessoraMedia::decode(media), media);
    const char *product = R"({"product":"P","productVersion":"1","platform":"MACOS","platformVersion":"14.2.1"})";
    roundTrip(QRXProductInfo::decode(product), product);
    // Decoding does not fill in the platform. The constructor taking a product and a version does,
    // so a record built that way would not come back as this JSON.
    const char *noPlatform = R"({"product":"P"})";
    roundTrip(QRXProductInfo::decode(noPlatform), noPlatform);
}

// With several bad fields, the first of the record's fields in order is the one reported.
TEST(LessoraModelTest, TheFirstBadFieldIsReported)
{
    // Copies the error out, because the decoded result is a temporary that is gone once the table
    // below is built.
    const auto failure = [](const auto &decoded) -> std::optional<QRXError> {
        if (decoded.ok())
            return std::nullopt;
        return decoded.error();
    };
    // Neither the order in the JSON nor the alphabet decides. In the first row Hash comes first
    // both ways, yet QuizId is reported, as the record reads it earlier. In the second, the
    // missing ViewCount wins over the bad Hash and Owner. In the third, Owner is read before Hash,
    // and inside it VelmarineId before EmailAddress.
    const struct
    {
        std::optional<QRXError> error;
        qint64 code;
        // Names the innermost key: a bad field inside Owner is reported by its own name and not as
        // Owner.
        const char *codingKey;
    } cases[] = {
        {failure(LessoraMedia::decode(R"({"Hash":1,"QuizId":2,"ViewCount":"3"})")), 4864, "QuizId"},
        {failure(LessoraMedia::decode(R"({"Hash":1,"Owner":{"EmailAddress":2}})")), 4865, "ViewCount"},
        {failure(LessoraMedia::decode(R"({"ViewCount":1,"Hash":1,"Owner":{"EmailAddress":2,"VelmarineId":3}})")), 4864,
         "VelmarineId"},
        {failure(LessoraInstance::decode(R"({"ClientId":1})")), 4865, "InstanceDescription"},
        {failure(QRXProductInfo::decode(R"({"platformVersion":1,"productVersion":2,"product":3})")), 4864, "product"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codingKey);
        ASSERT_TRUE(c.error.has_value());
        EXPECT_EQ(c.error->code(), c.code);
        EXPECT_EQ(c.error->userInfo().value(QStringLiteral("codingKey")), QString::fromLatin1(c.codingKey));
    }
}

TEST(LessoraModelTest, ProductInformationHeaderHoldsTheSetPairsUnescaped)
{
    // Whatever system the test runs on, the version must have three numeric parts, such as 14.2.1.
    const QString version = QRXProductInfo::operatingSystemVersion();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();

    // The platform and its version are not passed in; the constructor supplies them, and the
    // checks below find them in the header.
    const QRXProductInfo info(QStringLiteral("Cap,ture=1"), QStringLiteral("2.0"));
    QStringList pairs = info.headerValue().split(QLatin1Char(','));
    // The comma inside the product name splits it too: values are written unchanged.
    EXPECT_TRUE(info.headerValue().contains(QStringLiteral("product=Cap,ture=1")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("productVersion=2.0")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("platform=MACOS")));
    EXPECT_TRUE(pairs.contains(QStringLiteral("platformVersion=") + version));

    // An unset product removes its whole pair, with no empty product= left behind. That leaves
    // productVersion, platform and platformVersion, hence three.
    const QRXProductInfo noProduct(std::nullopt, QStringLiteral("2.0"));
    pairs = noProduct.headerValue().split(QLatin1Char(','));
    EXPECT_EQ(pairs.size(), 3);
    for (const QString &pair : pairs)
        EXPECT_FALSE(pair.startsWith(QLatin1String("product="))) << pair.toStdString();
}

} // namespace
