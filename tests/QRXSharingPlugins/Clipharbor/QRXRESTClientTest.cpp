/*
 * Checks the REST client from its string helpers up to whole calls over TLS against a loopback
 * server. The string and parser tests work on values alone; the call tests build an Endpoint,
 * script a route on its server, perform a GET or POST, and then compare both the response and the
 * request the server recorded. A call has two kinds of failure: a null response when no request
 * could be formed, and a response carrying an error code when the exchange or the reply went
 * wrong. Retry, proxy and progress tests count requests or delegate calls to show when the client
 * gives up.
 */
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXCryptoString.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTCall.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTCallProgressObserver.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTErrorSSL.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTPostCall.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTProxyAuthentication.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTResponse.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTServerDelegate.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTSignedServer.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTString.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXXMLElement.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXLoopbackRequest;
using qrx::test::QRXLoopbackResponse;
using qrx::test::QRXLoopbackServer;

namespace {

// A minimal good reply; tests read mediaId back as 42 to show that the body was parsed.
const QByteArray kOk = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rsp stat=\"ok\"><mediaId>42</mediaId></rsp>";

QRXLoopbackResponse xml(const QByteArray &body, int status = 200)
{
    return QRXLoopbackResponse::withStatus(status, body, "text/xml");
}

// A signed server pointed at a loopback endpoint.
struct Endpoint
{
    explicit Endpoint(QRXLoopbackServer::Certificate certificate = QRXLoopbackServer::Certificate::trusted)
        : server(QRXLoopbackServer::Scheme::https, certificate)
    {
        // The address has no scheme. The client supplies it, and the signed GET test checks that
        // the request arrived over TLS.
        rest.setURL(QStringLiteral("127.0.0.1:%1/v2/rest.ashx").arg(server.port()));
        rest.setApiKey(QStringLiteral("K"));
        rest.setSecretKey(QStringLiteral("S"));
        // Joins the parameters of each call, which is why apiKey shows up in the expected
        // signatures and bodies although the tests do not pass it.
        rest.setCommonParameters({{QStringLiteral("apiKey"), QStringLiteral("K")}});
        rest.setSignatureName(QStringLiteral("callSignature"));
        // With a single attempt a failure is reported at once and request counts stay exact; the
        // retry tests raise the limit themselves.
        rest.setMaxNumberOfAttempts(1);
        rest.setTimeOut(5);
    }
    // Declared before the client because the constructor body needs its port, and so destroyed
    // after the client.
    QRXLoopbackServer server;
    QRXRESTSignedServer rest;
};

TEST(QRXRESTStrings, PercentEncodingKeepsOnlyUnreservedCharacters)
{
    // The encoded form also goes into the signed string, so a change in which characters are
    // escaped changes the signatures. The tilde below becomes %7E although RFC 3986 leaves it
    // unreserved, and a non-ASCII letter is escaped as its UTF-8 bytes: U+00E9 gives %C3%A9.
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("a b&c")), QStringLiteral("a%20b%26c"));
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("Az09-._~+/?:@=$,!*'()\n")),
              QStringLiteral("Az09-._%7E%2B%2F%3F%3A%40%3D%24%2C%21%2A%27%28%29%0A"));
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
}

// Known digests of the UTF-8 bytes, in lower-case hexadecimal.
TEST(QRXRESTStrings, DigestsAreLowerCaseHex)
{
    struct DigestCase
    {
        const char *text;   // UTF-8
        const char *sha1;
        const char *md5;
        const char *sha512;
    };
    // The rows cover empty input, plain ASCII, one two-byte character, and the very string that
    // the signed GET test expects to be hashed.
    const DigestCase cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"\xc3\xa9", "bf15be717ac1b080b4f1c456692825891ff5073d", "66ddcd97cfdeabb2f6fb8a999b4bc76f",
         "9e2ad28633f24451bd4f3c1cb20586a21a44c3aeedbdc01b9cc8fa72917ea7bd"
         "689c82b8bf1fef89b911cf8cc46fa2c1ccc10087b2094fd4d3350ecd88526a2c"},
        {"SapiKeyKmethodMtitlea%20b%26c", "2304c86e22bcaa1ae16c9862102d6dc7dd49145f", "f4fa7fac941861b0dbf104c6bd5456a3",
         "eb6bd7c7773057592ae6054a6c585b3b4d0a1ff79d398be8423bb16bd6dfd05f"
         "085e5a8c1d2af9888552d6823e204c585ba0e9993cbffddc674cfd5ccc90000d"},
    };
    for (const DigestCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(SHA1HashedString(text), QLatin1String(c.sha1));
        EXPECT_EQ(md5HashedString(text), QLatin1String(c.md5));
        EXPECT_EQ(SHA512HashedString(text), QLatin1String(c.sha512));
    }
}

TEST(QRXRESTSignedServerTest, SignatureCoversSortedNamesAndEncodedValuesOnly)
{
    QRXRESTSignedServer server;
    server.setSecretKey(QStringLiteral("S"));
    server.setSignatureName(QStringLiteral("callSignature"));
    const QVariantMap parameters{{QStringLiteral("method"), QStringLiteral("M")},
                                 {QStringLiteral("apiKey"), QStringLiteral("K")},
                                 {QStringLiteral("title"), QStringLiteral("x y")},
                                 {QStringLiteral("count"), 7}};
    // The secret comes first, then each name in sorted order followed by its encoded value: S,
    // apiKey K, count, method M, title x%20y. The number 7 is missing because a value that is not
    // a string adds only its name.
    const QString expected = *SHA1HashedString(QStringLiteral("SapiKeyKcountmethodMtitlex%20y"));
    // The result holds just the signature under the configured name, not the parameters that went
    // in.
    EXPECT_EQ(server.generatedParameters(parameters), (QVariantMap{{QStringLiteral("callSignature"), expected}}));

    QRXRESTSignedServer unsigned_;
    unsigned_.setSignatureName(QStringLiteral("callSignature"));
    EXPECT_TRUE(unsigned_.generatedParameters(parameters).isEmpty()) << "no secret, no signature";
}

// Builds a reply with the given number of nested elements. The root counts as the first level, so
// the loops start at 1: a depth of 3 gives rsp, n, n and then the text.
QByteArray nested(int depth)
{
    QByteArray document = "<rsp stat=\"ok\">";
    for (int i = 1; i < depth; ++i)
        document += "<n>";
    document += "x";
    for (int i = 1; i < depth; ++i)
        document += "</n>";
    return document + "</rsp>";
}

struct ParseCase
{
    const char *name;
    QByteArray reply;
    // Zero means that the reply is read as a success.
    qint32 errorCode;
    QString errorString;
    // When set: the text the reply gives for this tag.
    const char *tag = nullptr;
    QString text;
};

class QRXRESTResponseParse : public ::testing::TestWithParam<ParseCase>
{
};

// Feeds each reply to the parser directly, without a server, so the codes here come from reading
// the body alone.
TEST_P(QRXRESTResponseParse, ErrorOfReply)
{
    const QRXRESTResponse response = QRXRESTResponse::withData(GetParam().reply);
    EXPECT_EQ(response.errorCode(), GetParam().errorCode);
    EXPECT_EQ(response.errorString(), GetParam().errorString);
    if (GetParam().tag) {
        const QVariant value = response.valueForTag(QString::fromLatin1(GetParam().tag));
        // The type is checked before the text because an invalid QVariant also converts to an
        // empty string, which would hide a missing tag.
        EXPECT_EQ(value.typeId(), QMetaType::QString) << response.description().toStdString();
        EXPECT_EQ(value.toString(), GetParam().text);
    }
}

// The %@ placeholder is expected as it stands: the parser does not know a server name to put
// there.
const QString kRuntimeError = QStringLiteral("REST Server %@ Runtime Error");

// A readable rsp root gives 0 or the code of its err element, which counts even under stat="ok"
// (AmpersandInAttribute gives 7). Replies that cannot be read give 30002. The two Latin-1 rows
// show how bytes win over the declaration: C3 A9 is valid UTF-8 and is read as such, while a lone
// E9 is not, so the declared encoding applies. The depth rows sit on both sides of the limit. In
// TooLarge the text alone equals the size limit, and the tags around it push the document over.
INSTANTIATE_TEST_SUITE_P(
    Replies, QRXRESTResponseParse,
    ::testing::Values(
        ParseCase{"Ok", kOk, 0, {}, "mediaId", QStringLiteral("42")},
        ParseCase{"ServiceError", "<rsp stat=\"fail\"><err code=\"53\" msg=\"Down\"/></rsp>", 53, QStringLiteral("Down")},
        ParseCase{"RootWithoutAttributes", "<rsp><a>1</a></rsp>", 30002, kRuntimeError},
        ParseCase{"OtherRoot", "<html stat=\"x\"></html>", 30002, kRuntimeError},
        ParseCase{"NotXml", "gateway timeout", 30002, kRuntimeError},
        ParseCase{"Empty", "", 30002, QStringLiteral("REST Server %@ not responding")},
        // The service's wrong declaration (utf-16 over UTF-8 bytes) is read as UTF-8.
        ParseCase{"Utf16Declaration", "<?xml version=\"1.0\" encoding=\"utf-16\"?><rsp stat=\"ok\"><t>\xc3\xa9</t></rsp>",
                  0, {}, "t", QStringLiteral("\u00e9")},
        // Malformed replies are repaired, keeping every character of their texts.
        ParseCase{"UnescapedAmpersandInURL",
                  "<rsp stat=\"ok\"><url>https://v.example/watch?v=1&t=2</url><n>1</n></rsp>", 0, {}, "url",
                  QStringLiteral("https://v.example/watch?v=1&t=2")},
        ParseCase{"LoneAmpersandAndUnknownEntity", "<rsp stat=\"ok\"><t>a & b &nbsp;c</t></rsp>", 0, {}, "t",
                  QStringLiteral("a & b &nbsp;c")},
        ParseCase{"ReferencesStayReferences", "<rsp stat=\"ok\"><t>&amp;&lt;&#65;&#x42;&quot;</t></rsp>", 0, {}, "t",
                  QStringLiteral("&<AB\"")},
        ParseCase{"AmpersandInAttribute", "<rsp stat=\"ok\"><err code=\"7\" msg=\"a&b\"/></rsp>", 7, QStringLiteral("a&b")},
        ParseCase{"StrayLessThan", "<rsp stat=\"ok\"><t>1 < 2 <3</t></rsp>", 0, {}, "t", QStringLiteral("1 < 2 <3")},
        ParseCase{"CDATAIsLeftAlone", "<rsp stat=\"ok\"><t><![CDATA[a & <b>]]></t></rsp>", 0, {}, "t",
                  QStringLiteral("a & <b>")},
        ParseCase{"MismatchedEndTag", "<rsp stat=\"ok\"><t>x</u><n>2</n></rsp>", 0, {}, "t", QStringLiteral("x")},
        ParseCase{"Truncated", "<rsp stat=\"ok\"><mediaId>42</mediaId><t>x", 0, {}, "mediaId", QStringLiteral("42")},
        ParseCase{"UnknownEncodingDeclared", "<?xml version=\"1.0\" encoding=\"bogus\"?><rsp stat=\"ok\"><t>\xc3\xa9</t></rsp>",
                  0, {}, "t", QStringLiteral("\u00e9")},
        ParseCase{"Latin1DeclaredOverUtf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rsp stat=\"ok\"><t>\xc3\xa9</t></rsp>",
                  0, {}, "t", QStringLiteral("\u00e9")},
        ParseCase{"Latin1DeclaredAndUsed", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rsp stat=\"ok\"><t>\xe9</t></rsp>",
                  0, {}, "t", QStringLiteral("\u00e9")},
        // White space alone is an element's text, not the null marker.
        ParseCase{"WhitespaceText", "<rsp stat=\"ok\"><t> </t></rsp>", 0, {}, "t", QStringLiteral(" ")},
        ParseCase{"NewlineText", "<rsp stat=\"ok\">\n  <t>\n</t>\n</rsp>", 0, {}, "t", QStringLiteral("\n")},
        // Bounds: nesting and size.
        ParseCase{"DeepestReadable", nested(QRXXMLMaxDepth), 0, {}},
        ParseCase{"NestedTooDeeply", nested(QRXXMLMaxDepth + 1), 30002, kRuntimeError},
        ParseCase{"ThirtyThousandLevels", nested(30000), 30002, kRuntimeError},
        ParseCase{"TooLarge", "<rsp stat=\"ok\"><t>" + QByteArray(QRXXMLMaxDocumentBytes, 'x') + "</t></rsp>", 30002,
                  kRuntimeError}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(QRXRESTResponseTest, ElementsBecomeNestedDictionaries)
{
    // One document holds each shape the parser has to tell apart: plain text, an empty element,
    // several children of one name, a single item child, a child with another name, and an element
    // with both an attribute and text.
    const QRXRESTResponse response = QRXRESTResponse::withData(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<rsp stat=\"ok\">\n  <leaf>text \xc3\xa9</leaf>\n  <empty/>\n"
        "  <list><item>a</item><item>b</item><item>c</item></list>\n  <single><item>only</item></single>\n"
        "  <uploadInfo><totalReceived>12</totalReceived></uploadInfo>\n  <flag on=\"1\">v</flag>\n</rsp>");
    ASSERT_FALSE(response.error()) << response.description().toStdString();
    EXPECT_EQ(response.valueForTag(QStringLiteral("leaf")).toString(), QStringLiteral("text \u00e9"));
    EXPECT_FALSE(response.valueForTag(QStringLiteral("empty")).isValid()) << "the null marker reads as none";
    // The key is kept although valueForTag gives nothing for it, so code that must tell an empty
    // element from an absent one has to look in results().
    EXPECT_TRUE(response.results().contains(QStringLiteral("empty")));
    EXPECT_EQ(*response.listForTag(QStringLiteral("list")),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // One item child still makes a list, so callers need no special case for a list of one.
    EXPECT_EQ(*response.listForTag(QStringLiteral("single")), QVariantList{QStringLiteral("only")});
    // Text is not wrapped into a list: asking for the wrong shape gives no value.
    EXPECT_FALSE(response.listForTag(QStringLiteral("leaf")));
    EXPECT_EQ(response.dictionaryForTag(QStringLiteral("uploadInfo"))->value(QStringLiteral("totalReceived")),
              QStringLiteral("12"));
    // An attribute turns a text element into a dictionary, where the text is filed under the
    // element's own name: flag is "v" beside on, which is "1".
    EXPECT_EQ(*response.dictionaryForTag(QStringLiteral("flag")),
              (QVariantMap{{QStringLiteral("flag"), QStringLiteral("v")}, {QStringLiteral("on"), QStringLiteral("1")}}));

    const QRXRESTResponse failed = QRXRESTResponse::withData("<rsp stat=\"fail\"><err code=\"26\"/></rsp>");
    // The code is compared as a number, unlike other attributes, which stay strings such as the
    // "1" above.
    EXPECT_EQ(*failed.errorDictionary(), (QVariantMap{{QStringLiteral("code"), 26}})) << "no text, no \"msg\"";
    EXPECT_FALSE(response.errorDictionary());
}

TEST(QRXRESTCallTest, SignedGetCarriesEncodedQueryAndSignature)
{
    Endpoint endpoint;
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    // The title holds a space and an ampersand, so a value left unescaped would split the query at
    // the ampersand and change the parameters.
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {{QStringLiteral("title"), QStringLiteral("a b&c")}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->valueForTag(QStringLiteral("mediaId")).toString(), QStringLiteral("42"));

    // Stops the test here if nothing arrived, since first() must not be called on an empty list.
    ASSERT_EQ(endpoint.server.requestCount(), 1);
    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_TRUE(request.secure);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("method")), QStringLiteral("M"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("apiKey")), QStringLiteral("K"));
    // FullyEncoded shows the value as it travelled. The default decoding would turn %20 back into
    // a space.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("title"), QUrl::FullyEncoded), QStringLiteral("a%20b%26c"));
    // Hashed over the escaped values of the other parameters; the signature does not cover itself.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("callSignature")),
              *SHA1HashedString(QStringLiteral("SapiKeyKmethodMtitlea%20b%26c")));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST(QRXRESTCallTest, BearerTokenReplacesTheSignature)
{
    Endpoint endpoint;
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    // The third argument holds authentication values. The client takes the token from it into the
    // Authorization header and leaves it out of the query, along with the signature.
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {},
                                                       QVariantMap{{QStringLiteral("bearerToken"), QStringLiteral("T0k")}});
    ASSERT_TRUE(response);
    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer T0k");
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("callSignature")));
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("bearerToken")));
}

// A token with a line break or NUL would add header lines of its own: the call is not made.
TEST(QRXRESTCallTest, BearerTokenWithLineBreaksIsNeverSent)
{
    Endpoint endpoint;
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    // The three tokens are a full injected header line, a bare trailing line feed and a trailing
    // NUL, so both embedded and final control characters are covered.
    for (const QString &token : {QStringLiteral("T0k\r\nX-Injected: 1"), QStringLiteral("T0k\n"), QStringLiteral("T0k") + QChar(0)}) {
        // A refused token gives a null response, not a response with an error code.
        EXPECT_FALSE(endpoint.rest.performGetCall(QStringLiteral("M"), {}, QVariantMap{{QStringLiteral("bearerToken"), token}}));
    }
    EXPECT_EQ(endpoint.server.requestCount(), 0);
}

TEST(QRXRESTCallTest, PostSendsMultipartBodyWithFileRegionStreamedFromDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("media.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    // Closing flushes the buffered bytes to disk before the call reads the file by its path.
    file.close();

    Endpoint endpoint;
    endpoint.server.route("POST", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    // The part names a region by offset and length: 3 and 4 of "0123456789" select the bytes
    // "3456". The separate offset parameter is ordinary text for the service and does not steer
    // the reading.
    const auto response = endpoint.rest.performPostCall(
        QStringLiteral("Up"), {{QStringLiteral("offset"), QStringLiteral("3")},
                               {QStringLiteral("fileData"), QVariant::fromValue(QRXRESTDataPart::fromFile(path, 3, 4))}});
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->error());

    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=QXENTERPRISE_MIME_200612081242");
    // The whole body: every text part (the signature among them, in name order) before the data part.
    const QByteArray b = "--QXENTERPRISE_MIME_200612081242";
    // The file part adds nothing to the signed string, not even its name: only apiKey, method and
    // offset follow the secret.
    const QByteArray signature = SHA1HashedString(QStringLiteral("SapiKeyKmethodUpoffset3"))->toLatin1();
    QByteArray expected;
    for (const auto &[name, value] : std::initializer_list<std::pair<QByteArray, QByteArray>>{
             {"apiKey", "K"}, {"callSignature", signature}, {"method", "Up"}, {"offset", "3"}})
        expected += b + "\nContent-Disposition: form-data; name=\"" + name + "\"\n\n" + value + "\n";
    // The comparison is byte for byte, line endings included: text parts end in a bare line feed,
    // while the file bytes are followed by a carriage return and a line feed before the closing
    // boundary.
    expected += b + "\nContent-Disposition: form-data; name=\"fileData\"; filename=\"fileData\"\nContent-Type: "
                    "application/octet-stream\n\n3456\r\n"
              + b + "--\n";
    EXPECT_EQ(request.body, expected);
    // The length is announced up front for the whole body, the streamed region included.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
}

struct TransportCase
{
    const char *name;
    QRXLoopbackServer::Certificate certificate;
    QRXLoopbackResponse answer;
    // The most attempts the client may make; the requests field says how many of them it really
    // used.
    qint32 attempts;
    qint32 code;
    qsizetype requests;   // -1: not counted (the TLS handshake fails before any request)
};

class QRXRESTTransport : public ::testing::TestWithParam<TransportCase>
{
};

// Runs one scripted failure through a whole call and checks the code on the response, the code
// kept by the client and, where it can be counted, the number of requests.
TEST_P(QRXRESTTransport, FailureCodes)
{
    const TransportCase &c = GetParam();
    Endpoint endpoint(c.certificate);
    endpoint.rest.setMaxNumberOfAttempts(c.attempts);
    // Keeps the stalled case short: it ends only when this one-second limit runs out.
    endpoint.rest.setTimeOut(1);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), c.answer);
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    // Even a failed exchange yields a response object, which carries the code.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode(), c.code);
    EXPECT_EQ(endpoint.rest.errorCode(), c.code) << "the server keeps the last error";
    if (c.requests >= 0) {
        EXPECT_EQ(endpoint.server.requestCount(), c.requests);
    }
}

// A dropped connection is tried again, so three allowed attempts give three requests. The 410,
// 407, 500 and oversized replies end the call after one request although more attempts were
// allowed. A 500 whose body can be parsed reports the service's own code, here 2, instead of a
// transport code. An empty body gives 30001 in a call, while the parser alone gives 30002 for it.
INSTANTIATE_TEST_SUITE_P(
    Failures, QRXRESTTransport,
    ::testing::Values(
        TransportCase{"UntrustedCertificate", QRXLoopbackServer::Certificate::untrusted, xml(kOk), 2, 30004, -1},
        TransportCase{"Gone", QRXLoopbackServer::Certificate::trusted, xml(kOk, 410), 4, 30005, 1},
        TransportCase{"ProxyAuthentication", QRXLoopbackServer::Certificate::trusted, xml("", 407), 4, 30003, 1},
        TransportCase{"Dropped", QRXLoopbackServer::Certificate::trusted, QRXLoopbackResponse::drop(), 3, 30001, 3},
        TransportCase{"EmptyReply", QRXLoopbackServer::Certificate::trusted, xml(""), 1, 30001, 1},
        TransportCase{"Stalled", QRXLoopbackServer::Certificate::trusted, QRXLoopbackResponse::stall(), 1, 30001, 1},
        TransportCase{"ServerErrorBodyIsParsed", QRXLoopbackServer::Certificate::trusted,
                      xml("<rsp stat=\"fail\"><err code=\"2\" msg=\"old\"/></rsp>", 500), 4, 2, 1},
        // The reading stops past the size bound; the same reply is not asked for again.
        TransportCase{"ReplyTooLarge", QRXLoopbackServer::Certificate::trusted,
                      xml(QByteArray(QRXXMLMaxDocumentBytes + 1, 'x')), 3, 30002, 1}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(QRXRESTCallTest, TLSFailureCarriesTheTLSError)
{
    Endpoint endpoint(QRXLoopbackServer::Certificate::untrusted);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    ASSERT_TRUE(response);
    // The general code says only that TLS failed; the cause is in the transport error checked
    // below.
    EXPECT_EQ(response->errorCode(), 30004);
    ASSERT_TRUE(response->transportError());
    EXPECT_EQ(response->transportError()->domain(), QStringLiteral("kCFStreamErrorDomainSSL"));
    EXPECT_TRUE(QRXRESTErrorSSL::isTLSFailure(int(response->transportError()->code())));
    EXPECT_FALSE(response->transportError()->localizedDescription().isEmpty());

    // The factory doubles as a filter: a failure number that is not about TLS gives no object,
    // while 60 gives one that keeps the number and the text passed in.
    EXPECT_FALSE(QRXRESTErrorSSL::fromTransportFailure(7 /* could not connect */, {})) << "not a TLS failure";
    const std::optional<QRXRESTErrorSSL> error = QRXRESTErrorSSL::fromTransportFailure(60, QStringLiteral("bad chain"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 60);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("bad chain"));
    EXPECT_EQ(error->localizedRecoverySuggestion(), QString()) << "the host's table has no such entry";
}

// Hands out credentials once and then declines, so a proxy that keeps refusing ends the call
// instead of looping.
class RecordingProxyDelegate : public QRXRESTServerDelegate
{
public:
    std::optional<QRXRESTProxyCredentials> getCredentialsForProxy(const QString &, bool needsDomain) override
    {
        // Recorded before the check below, so the list has one entry during the first question and
        // two during the second, which is declined.
        asked << needsDomain;
        if (asked.size() > 1)
            return std::nullopt;
        return QRXRESTProxyCredentials{QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("CORP")};
    }
    void clearCredentialsForProxy(const QString &) override { ++cleared; }
    QList<bool> asked;
    int cleared = 0;
};

struct ProxyCase
{
    const char *name;
    // The scheme or schemes the proxy offers, as the raw header value.
    QByteArray challenge;   // empty: no "Proxy-Authenticate" field
    QList<bool> asked;      // the needsDomain of each question to the delegate
    qsizetype requests;
};

class QRXRESTProxy : public ::testing::TestWithParam<ProxyCase>
{
};

// A 407 asks the delegate for credentials, saying whether the scheme wants an account domain; given
// credentials, the call is sent again at once; refused ones are cleared and asked for once more.
TEST_P(QRXRESTProxy, SchemeDecidesWhatTheDelegateIsAsked)
{
    const ProxyCase &c = GetParam();
    Endpoint endpoint;
    // The client is given a plain pointer, so the delegate has to live until the call returns.
    RecordingProxyDelegate delegate;
    endpoint.rest.setDelegate(&delegate);
    QRXLoopbackResponse answer = xml("", 407);
    if (!c.challenge.isEmpty())
        answer.header("Proxy-Authenticate", c.challenge);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), answer);
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode(), 30003);
    EXPECT_EQ(delegate.asked, c.asked);
    // Traced for Basic: the first 407 asks for credentials, the second request carries them, its
    // 407 clears them and asks again, and the refusal ends the call. That makes two questions, two
    // requests and one clearing. The Endpoint allows a single attempt, so sending again with
    // credentials does not count as a further attempt.
    EXPECT_EQ(delegate.cleared, c.asked.isEmpty() ? 0 : 1);
    EXPECT_EQ(endpoint.server.requestCount(), c.requests);
}

// NTLM asks for a domain even when another scheme is offered beside it. Negotiate and a missing
// header ask nothing, so the call ends after its first request.
INSTANTIATE_TEST_SUITE_P(
    Schemes, QRXRESTProxy,
    ::testing::Values(ProxyCase{"Basic", "Basic realm=\"proxy\"", {false, false}, 2},
                      ProxyCase{"NTLM", "NTLM", {true, true}, 2},
                      ProxyCase{"DigestOrNTLM", "Digest realm=\"p\", nonce=\"n\", NTLM", {true, true}, 2},
                      ProxyCase{"NegotiateNeedsNoPassword", "Negotiate", {}, 1},
                      ProxyCase{"NoChallenge", "", {}, 1}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(QRXRESTCallTest, FailedAttemptsPauseLongerEachTime)
{
    Endpoint endpoint;
    // Four attempts leave three gaps between them, which is what the time check below adds up.
    endpoint.rest.setMaxNumberOfAttempts(4);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), QRXLoopbackResponse::drop());
    QElapsedTimer timer;
    timer.start();
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    EXPECT_EQ(response->errorCode(), 30001);
    EXPECT_EQ(endpoint.server.requestCount(), 4);
    // Only a lower bound is checked, because connecting and a busy machine add time of their own.
    EXPECT_GE(timer.elapsed(), 600) << "100 + 200 + 300 ms between the four attempts";
}

// Notes the last progress report and asks for a stop as soon as one byte has been written.
class StoppingObserver : public QRXRESTCallProgressObserver
{
public:
    bool updateProgress(qint64 bytesWritten, const QVariant &progressId) override
    {
        lastBytes = bytesWritten;
        lastId = progressId;
        // True lets the call go on. Reports of 0 bytes pass, and the first report of 1 or more
        // stops it.
        return bytesWritten < 1;
    }
    qint64 lastBytes = -1;
    QVariant lastId;
};

TEST(QRXRESTCallTest, ObserverSeesBytesWrittenAndCanStopTheCall)
{
    Endpoint endpoint;
    endpoint.server.route("POST", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    StoppingObserver observer;
    // A body of 200000 bytes gives the transfer something to report on; the id is an opaque value
    // that must come back unchanged with each report.
    const auto response = endpoint.rest.performPostCall(
        QStringLiteral("Up"), {{QStringLiteral("fileData"), QByteArray(200000, 'x')}}, &observer, QStringLiteral("id"),
        std::nullopt);
    // A stopped call has the same code as a dropped connection, so a caller that must tell them
    // apart has to remember that its observer asked for the stop.
    EXPECT_EQ(response->errorCode(), 30001);
    EXPECT_GT(observer.lastBytes, 0);
    EXPECT_EQ(observer.lastId, QStringLiteral("id"));
}

TEST(QRXRESTCallTest, InvalidEndpointFormsNoRequest)
{
    QRXRESTSignedServer server;
    server.setURL(QStringLiteral("bad host name/v2"));
    // Null and not an error response: the address cannot be made into a URL, so nothing was tried.
    EXPECT_EQ(server.performGetCall(QStringLiteral("M"), {}), nullptr);
}

} // namespace
