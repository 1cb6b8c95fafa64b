/*
 * Checks how reply bytes become typed values and how a finished transfer becomes a Reply. Bytes
 * are first parsed to a JSON object or a variant map, and the typed reads then pick values out of
 * it, giving nothing when the type does not fit. The last test feeds in whole transfer results: an
 * answer, a transport error and a request error.
 */
#include <QRXSharing/HTTP/JSONReplyReader.h>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// Whole numbers within the signed 64-bit range are integers; fractions, numbers out of range,
// and values of other types are not (never a wrapped or truncated value).
TEST(JSONReplyReader, IntegersAreWholeAndInRange)
{
    struct Case
    {
        const char *json;
        std::optional<qint64> integer;
    };
    // The rows near the limits show that integers must not pass through a double.
    // 9223372036854775807 has to come back exactly, yet as a double it rounds up to 2^63, which is
    // out of range; the row written with ".0" takes that path and is refused. The lower limit,
    // -2^63, is exact in both forms. 3600.0 counts as whole because its fraction is zero.
    const std::vector<Case> cases{
        {R"({"v": 409})", 409},
        {R"({"v": -1})", -1},
        {R"({"v": 0})", 0},
        {R"({"v": 3600.0})", 3600},
        {R"({"v": 1.5})", std::nullopt},
        {R"({"v": 9007199254740992})", Q_INT64_C(9007199254740992)},
        {R"({"v": 9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"v": 9223372036854775808})", std::nullopt},   // 2^63
        {R"({"v": 9223372036854775807.0})", std::nullopt},   // 2^63 as a double
        {R"({"v": -9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"v": 1e19})", std::nullopt},
        {R"({"v": -1e19})", std::nullopt},
        {R"({"v": 1e300})", std::nullopt},
        {R"({"v": -1e300})", std::nullopt},
        {R"({"v": "409"})", std::nullopt},
        {R"({"v": true})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({"v": [1]})", std::nullopt},
        {R"({"v": {"a": 1}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<QJsonObject> object = JSONReplyReader::object(QByteArray(c.json));
        // Every row is a valid object, even the empty one, so a nullopt below comes from the
        // integer read and not from parsing.
        ASSERT_TRUE(object);
        EXPECT_EQ(JSONReplyReader::integer(object->value(QLatin1String("v"))), c.integer);
        // The same text is read again through the variant map, because a number is stored
        // differently there and both routes must agree.
        const std::optional<QVariantMap> dictionary = JSONReplyReader::dictionary(QByteArray(c.json));
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(JSONReplyReader::integer(dictionary->value(QStringLiteral("v"))), c.integer);
    }
    // JSON text can't spell NaN or infinity, so they are passed directly. NaN fails every
    // comparison, so a check that only asks whether a value is too large or too small would let it
    // through.
    EXPECT_EQ(JSONReplyReader::integer(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(JSONReplyReader::integer(std::numeric_limits<double>::infinity()), std::nullopt);
    // The largest unsigned value would wrap to -1 in a plain cast.
    EXPECT_EQ(JSONReplyReader::integer(QVariant(std::numeric_limits<quint64>::max())), std::nullopt);
}

// Each typed read answers only for its own type.
TEST(JSONReplyReader, TypedReads)
{
    const std::optional<QVariantMap> d = JSONReplyReader::dictionary(
        QByteArray(R"({"s":"text","n":1,"b":true,"o":{"k":"v"},"a":[1,2],"z":null})"));
    ASSERT_TRUE(d);
    // One key for each JSON type, then null and an absent key. Each value goes through all five
    // reads, so "s" must satisfy one and fail four, while "z" and "missing" must fail all five.
    for (const char *key : {"s", "n", "b", "o", "a", "z", "missing"}) {
        SCOPED_TRACE(key);
        const QVariant v = d->value(QString::fromLatin1(key));
        // The view compares text; comparing the bare pointers with == would compare addresses.
        const QByteArrayView k(key);
        EXPECT_EQ(JSONReplyReader::string(v).has_value(), k == "s");
        EXPECT_EQ(JSONReplyReader::isNumber(v), k == "n");
        EXPECT_EQ(JSONReplyReader::boolean(v).has_value(), k == "b");
        EXPECT_EQ(JSONReplyReader::dictionary(v).has_value(), k == "o");
        EXPECT_EQ(JSONReplyReader::array(v).has_value(), k == "a");
    }
}

// Only a JSON object is a reply object; any other bytes are none.
TEST(JSONReplyReader, OnlyObjectsAreReplies)
{
    // An object followed by other text is refused as a whole, not cut at the closing brace. The
    // last entry is not valid UTF-8, which is why the trace below prints hex.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("null"), QByteArray("[]"), QByteArray("\"x\""),
                                    QByteArray("{"), QByteArray("{\"a\":1}garbage"), QByteArray("\xff\xfe", 2)}) {
        SCOPED_TRACE(bytes.toHex().constData());
        EXPECT_FALSE(JSONReplyReader::object(bytes));
        EXPECT_FALSE(JSONReplyReader::dictionary(bytes));
    }
    // White space around the object is allowed, unlike the trailing text above.
    EXPECT_TRUE(JSONReplyReader::object(QByteArray(" {\"a\": 1} \n")));
}

// A reply keeps its status for any answer; a failure keeps the transport's reason.
TEST(JSONReplyReader, Replies)
{
    HTTPRawResponse answer;
    answer.body = QByteArray(R"({"error":"not_authed"})");
    answer.response = HTTPResponse(QUrl(QStringLiteral("https://service.example/x")), 401, {});
    // A 401 is an answer, so failure stays empty and the body is still parsed. Callers have to
    // look at the status as well as at failure.
    const JSONReplyReader::Reply refused = JSONReplyReader::read(HTTPResult<HTTPRawResponse>(answer));
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(refused.isSuccessStatus());
    ASSERT_TRUE(refused.object);
    EXPECT_EQ(refused.object->value(QStringLiteral("error")).toString(), QStringLiteral("not_authed"));
    EXPECT_FALSE(refused.failure);

    const QRXError transport = QRXError::withDescription(QStringLiteral("NSURLErrorDomain"), -1004, QStringLiteral("refused"));
    const JSONReplyReader::Reply lost = JSONReplyReader::read(HTTPResult<HTTPRawResponse>(HTTPError(transport)));
    // Status 0 means that no answer came; the error's code passes through unchanged.
    EXPECT_EQ(lost.status, 0);
    ASSERT_TRUE(lost.failure);
    EXPECT_EQ(lost.failure->code(), -1004);

    const JSONReplyReader::Reply unsent = JSONReplyReader::read(HTTPResult<HTTPRawResponse>(RequestError::invalidRequestError));
    ASSERT_TRUE(unsent.failure);
    // A request error has no transport code, so its enum value serves as the code.
    EXPECT_EQ(unsent.failure->code(), qint64(RequestError::invalidRequestError));
}

} // namespace
