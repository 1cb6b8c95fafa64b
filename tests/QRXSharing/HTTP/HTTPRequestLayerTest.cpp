/*
 * Checks the value types that the HTTP layer is built from, with no network involved: methods,
 * errors, the empty response and the response's header handling. The tests share no state and may
 * run in any order. Most of them walk a table of inputs against expected results and stream the
 * input on failure, so a broken row can be told from its neighbours.
 */
#include <QRXSharing/HTTP/EmptyResponse.h>
#include <QRXSharing/HTTP/HTTPError.h>
#include <QRXSharing/HTTP/HTTPMethod.h>
#include <QRXSharing/HTTP/HTTPResponse.h>

#include <QJsonArray>
#include <QJsonObject>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qrx;

namespace {

TEST(HTTPMethod, MadeOnlyFromTheExactUpperCaseStrings)
{
    // The two conversions must be inverses: a method turned into its string and parsed again has
    // to give the same method.
    for (HTTPMethod method : {HTTPMethod::GET, HTTPMethod::POST, HTTPMethod::PATCH, HTTPMethod::HEAD, HTTPMethod::PUT})
        EXPECT_EQ(httpMethodFromString(httpMethodString(method)), method);
    EXPECT_EQ(httpMethodString(HTTPMethod::PATCH), QLatin1String("PATCH"));
    // Parsing neither folds case nor trims, so "patch" and " GET" give nullopt, as does DELETE,
    // which is none of the methods listed above.
    for (const char *other : {"patch", "DELETE", "", " GET", "GET "})
        EXPECT_EQ(httpMethodFromString(QString::fromLatin1(other)), std::nullopt) << other;
    // Needs a std::hash for HTTPMethod. The repeated GET collapses, so three entries leave two
    // keys.
    const std::unordered_set<HTTPMethod> keys{HTTPMethod::GET, HTTPMethod::GET, HTTPMethod::PUT};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(HTTPError, KindsAreDistinct)
{
    EXPECT_EQ(HTTPError(RequestError::noData), HTTPError(RequestError::noData));
    EXPECT_NE(HTTPError(RequestError::noData), HTTPError(RequestError::dataDecodingError));
    // An error holds one kind at a time, and the accessor of the other kind returns null. Callers
    // must therefore test the pointer before using it, as the ASSERT does here.
    const HTTPError notFound(HTTPResponseError(404));
    EXPECT_EQ(notFound.requestError(), nullptr);
    ASSERT_NE(notFound.responseError(), nullptr);
    EXPECT_EQ(notFound.responseError()->httpStatusCode(), 404);
    EXPECT_NE(notFound, HTTPError(HTTPResponseError(403)));
    // The number itself is pinned because it gets out: a reply's failure carries the enum value as
    // its code, so renumbering the enum would change reported codes.
    EXPECT_EQ(int(RequestError::networkTaskInProgress), 7);
}

TEST(EmptyResponse, DecodesFromAnyJSON)
{
    for (const QJsonValue &json : {QJsonValue(QJsonObject()), QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}),
                                   QJsonValue(QJsonArray{1, 2})})
        EXPECT_TRUE(EmptyResponse::fromJSON(json).has_value());
    EXPECT_TRUE(EmptyResponse().toJSON().isEmpty());
}

TEST(HTTPResponse, CanonicalHeaderNames)
{
    const struct
    {
        // Each part between hyphens gets one leading capital and lower case after it, so inner
        // capitals are lost: "ETag" becomes "Etag" and "WWW" becomes "Www".
        const char *raw;
        const char *canonical;
    } cases[] = {{"ETag", "Etag"},
                 {"set-cookie", "Set-Cookie"},
                 {"CONTENT-TYPE", "Content-Type"},
                 {"x-amz-request-id", "X-Amz-Request-Id"},
                 {"WWW-Authenticate", "Www-Authenticate"}};
    for (const auto &c : cases)
        EXPECT_EQ(HTTPResponse::canonicalHeaderName(c.raw), QLatin1String(c.canonical)) << c.raw;

    // Two spellings of one name merge into one field. The line break inside the first value turns
    // into ", " and the later value is appended the same way, giving "a=1, b=2, c=3".
    const HTTPResponse response(QUrl(), 200, {{"etag", "\"1\""}, {"Set-Cookie", "a=1\nb=2"}, {"SET-COOKIE", "c=3"}});
    EXPECT_EQ(response.allHeaderFields().keys(), (QStringList{QStringLiteral("Etag"), QStringLiteral("Set-Cookie")}));
    EXPECT_EQ(response.allHeaderFields().value(QStringLiteral("Set-Cookie")), QLatin1String("a=1, b=2, c=3"));
    EXPECT_EQ(response.valueForHTTPHeaderField(QStringLiteral("ETAG")), QLatin1String("\"1\""));
}

TEST(HTTPResponse, HeaderLinesAsTheyArrive)
{
    const struct
    {
        const char *line;
        // Three outcomes: nullopt means the line is no status line, 0 means it is one but its code
        // can't be read, and anything else is the code. A code needs exactly three digits, so 30,
        // 3070 and 307x all give 0.
        std::optional<qint64> status;
        const char *name;    // null: no field
        const char *value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, nullptr, nullptr},
        {"HTTP/2 302\r\n", 302, nullptr, nullptr},
        {"HTTP/1.1\r\n", 0, nullptr, nullptr},
        {"HTTP/1.1 abc\r\n", 0, nullptr, nullptr},
        {"HTTP/1.1 307x\r\n", 0, nullptr, nullptr},
        {"HTTP/1.1 3070 Moved\r\n", 0, nullptr, nullptr},
        {"HTTP/1.1 30 Moved\r\n", 0, nullptr, nullptr},
        {"HTTP/1.0 404 Not Found\n", 404, nullptr, nullptr},
        {"ETag: \"3858f\"\r\n", std::nullopt, "ETag", "\"3858f\""},
        {"  Location :  https://example.com/a:b  \n", std::nullopt, "Location", "https://example.com/a:b"},
        {"X-Empty:\r\n", std::nullopt, "X-Empty", ""},
        {": no name\r\n", std::nullopt, nullptr, nullptr},
        {"no colon\r\n", std::nullopt, nullptr, nullptr},
        {"\r\n", std::nullopt, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HTTPResponse::statusOfStatusLine(c.line), c.status) << c.line;
        const auto field = HTTPResponse::fieldFromHeaderLine(c.line);
        if (!c.name) {
            if (!c.status) {   // a status line is taken as such before any field is looked for
                EXPECT_FALSE(field) << c.line;
            }
            continue;
        }
        ASSERT_TRUE(field) << c.line;
        EXPECT_EQ(field->first, QByteArray(c.name));
        EXPECT_EQ(field->second, QByteArray(c.value));
    }
}

} // namespace
