#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXCryptoString.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTCall.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTCallProgressObserver.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTPostCall.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTResponse.h>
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
        rest.setURL(QStringLiteral("127.0.0.1:%1/v2/rest.ashx").arg(server.port()));
        rest.setApiKey(QStringLiteral("K"));
        rest.setSecretKey(QStringLiteral("S"));
        rest.setCommonParameters({{QStringLiteral("apiKey"), QStringLiteral("K")}});
        rest.setSignatureName(QStringLiteral("callSignature"));
        rest.setMaxNumberOfAttempts(1);
        rest.setTimeOut(5);
    }
    QRXLoopbackServer server;
    QRXRESTSignedServer rest;
};

TEST(QRXRESTStrings, PercentEncodingKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("a b&c")), QStringLiteral("a%20b%26c"));
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("Az09-._~+/?:@=$,!*'()\n")),
              QStringLiteral("Az09-._%7E%2B%2F%3F%3A%40%3D%24%2C%21%2A%27%28%29%0A"));
    EXPECT_EQ(stringByQRXUrlEncoding(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
}

TEST(QRXRESTStrings, DigestsAreLowerCaseHex)
{
    EXPECT_EQ(*SHA1HashedString(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(*md5HashedString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(SHA512HashedString(QStringLiteral("abc"))->size(), 128);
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
    const QString expected = *SHA1HashedString(QStringLiteral("SapiKeyKcountmethodMtitlex%20y"));
    EXPECT_EQ(server.generatedParameters(parameters), (QVariantMap{{QStringLiteral("callSignature"), expected}}));

    QRXRESTSignedServer unsigned_;
    unsigned_.setSignatureName(QStringLiteral("callSignature"));
    EXPECT_TRUE(unsigned_.generatedParameters(parameters).isEmpty()) << "no secret, no signature";
}

struct ParseCase
{
    const char *name;
    QByteArray reply;
    qint32 errorCode;
    QString errorString;
};

class QRXRESTResponseParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(QRXRESTResponseParse, ErrorOfReply)
{
    const QRXRESTResponse response = QRXRESTResponse::withData(GetParam().reply);
    EXPECT_EQ(response.errorCode(), GetParam().errorCode);
    EXPECT_EQ(response.errorString(), GetParam().errorString);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QRXRESTResponseParse,
    ::testing::Values(
        ParseCase{"Ok", kOk, 0, {}},
        ParseCase{"ServiceError", "<rsp stat=\"fail\"><err code=\"53\" msg=\"Down\"/></rsp>", 53, QStringLiteral("Down")},
        ParseCase{"RootWithoutAttributes", "<rsp><a>1</a></rsp>", 30002, QStringLiteral("REST Server %@ Runtime Error")},
        ParseCase{"OtherRoot", "<html stat=\"x\"></html>", 30002, QStringLiteral("REST Server %@ Runtime Error")},
        ParseCase{"NotXml", "gateway timeout", 30002, QStringLiteral("REST Server %@ Runtime Error")},
        ParseCase{"Empty", "", 30002, QStringLiteral("REST Server %@ not responding")},
        // The service's wrong declaration (utf-16 over UTF-8 bytes) is read as UTF-8.
        ParseCase{"Utf16Declaration",
                  "<?xml version=\"1.0\" encoding=\"utf-16\"?><rsp stat=\"ok\"><t>\xc3\xa9</t></rsp>", 0, {}}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(QRXRESTResponseTest, ElementsBecomeNestedDictionaries)
{
    const QRXRESTResponse response = QRXRESTResponse::withData(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<rsp stat=\"ok\">\n  <leaf>text \xc3\xa9</leaf>\n  <empty/>\n"
        "  <list><item>a</item><item>b</item><item>c</item></list>\n  <single><item>only</item></single>\n"
        "  <uploadInfo><totalReceived>12</totalReceived></uploadInfo>\n  <flag on=\"1\">v</flag>\n</rsp>");
    ASSERT_FALSE(response.error()) << response.description().toStdString();
    EXPECT_EQ(response.valueForTag(QStringLiteral("leaf")).toString(), QStringLiteral("text \u00e9"));
    EXPECT_FALSE(response.valueForTag(QStringLiteral("empty")).isValid()) << "the null marker reads as none";
    EXPECT_TRUE(response.results().contains(QStringLiteral("empty")));
    EXPECT_EQ(*response.listForTag(QStringLiteral("list")),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(*response.listForTag(QStringLiteral("single")), QVariantList{QStringLiteral("only")});
    EXPECT_FALSE(response.listForTag(QStringLiteral("leaf")));
    EXPECT_EQ(response.dictionaryForTag(QStringLiteral("uploadInfo"))->value(QStringLiteral("totalReceived")),
              QStringLiteral("12"));
    EXPECT_EQ(*response.dictionaryForTag(QStringLiteral("flag")),
              (QVariantMap{{QStringLiteral("flag"), QStringLiteral("v")}, {QStringLiteral("on"), QStringLiteral("1")}}));

    const QRXRESTResponse failed = QRXRESTResponse::withData("<rsp stat=\"fail\"><err code=\"26\"/></rsp>");
    EXPECT_EQ(*failed.errorDictionary(), (QVariantMap{{QStringLiteral("code"), 26}})) << "no text, no \"msg\"";
    EXPECT_FALSE(response.errorDictionary());
}

TEST(QRXRESTCallTest, SignedGetCarriesEncodedQueryAndSignature)
{
    Endpoint endpoint;
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {{QStringLiteral("title"), QStringLiteral("a b&c")}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->valueForTag(QStringLiteral("mediaId")).toString(), QStringLiteral("42"));

    ASSERT_EQ(endpoint.server.requestCount(), 1);
    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_TRUE(request.secure);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("method")), QStringLiteral("M"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("apiKey")), QStringLiteral("K"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("title"), QUrl::FullyEncoded), QStringLiteral("a%20b%26c"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("callSignature")),
              *SHA1HashedString(QStringLiteral("SapiKeyKmethodMtitlea%20b%26c")));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST(QRXRESTCallTest, BearerTokenReplacesTheSignature)
{
    Endpoint endpoint;
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {},
                                                       QVariantMap{{QStringLiteral("bearerToken"), QStringLiteral("T0k")}});
    ASSERT_TRUE(response);
    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer T0k");
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("callSignature")));
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("bearerToken")));
}

TEST(QRXRESTCallTest, PostSendsMultipartBodyWithFileRegionStreamedFromDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("media.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();

    Endpoint endpoint;
    endpoint.server.route("POST", QStringLiteral("/v2/rest.ashx"), xml(kOk));
    const auto response = endpoint.rest.performPostCall(
        QStringLiteral("Up"), {{QStringLiteral("offset"), QStringLiteral("3")},
                               {QStringLiteral("fileData"), QVariant::fromValue(QRXRESTDataPart::fromFile(path, 3, 4))}});
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->error());

    const QRXLoopbackRequest request = endpoint.server.requests().first();
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=QXENTERPRISE_MIME_200612081242");
    const QByteArray b = "--QXENTERPRISE_MIME_200612081242";
    QByteArray expected;
    for (const auto &[name, value] : std::initializer_list<std::pair<QByteArray, QByteArray>>{
             {"apiKey", "K"}, {"method", "Up"}, {"offset", "3"}})
        expected += b + "\nContent-Disposition: form-data; name=\"" + name + "\"\n\n" + value + "\n";
    // The signature is the last text part; its value is checked by the GET test.
    const qsizetype signature = request.body.indexOf(b + "\nContent-Disposition: form-data; name=\"callSignature\"");
    ASSERT_GT(signature, 0);
    EXPECT_TRUE(request.body.startsWith(expected.left(signature)));
    EXPECT_TRUE(request.body.endsWith(
        b + "\nContent-Disposition: form-data; name=\"fileData\"; filename=\"fileData\"\nContent-Type: "
            "application/octet-stream\n\n3456\r\n"
            + b + "--\n"));
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
}

struct TransportCase
{
    const char *name;
    QRXLoopbackServer::Certificate certificate;
    QRXLoopbackResponse answer;
    qint32 attempts;
    qint32 code;
    qsizetype requests;   // -1: not counted (the TLS handshake fails before any request)
};

class QRXRESTTransport : public ::testing::TestWithParam<TransportCase>
{
};

TEST_P(QRXRESTTransport, FailureCodes)
{
    const TransportCase &c = GetParam();
    Endpoint endpoint(c.certificate);
    endpoint.rest.setMaxNumberOfAttempts(c.attempts);
    endpoint.rest.setTimeOut(1);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), c.answer);
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode(), c.code);
    EXPECT_EQ(endpoint.rest.errorCode(), c.code) << "the server keeps the last error";
    if (c.requests >= 0) {
        EXPECT_EQ(endpoint.server.requestCount(), c.requests);
    }
}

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
                      xml("<rsp stat=\"fail\"><err code=\"2\" msg=\"old\"/></rsp>", 500), 4, 2, 1}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(QRXRESTCallTest, FailedAttemptsPauseLongerEachTime)
{
    Endpoint endpoint;
    endpoint.rest.setMaxNumberOfAttempts(4);
    endpoint.server.route("GET", QStringLiteral("/v2/rest.ashx"), QRXLoopbackResponse::drop());
    QElapsedTimer timer;
    timer.start();
    const auto response = endpoint.rest.performGetCall(QStringLiteral("M"), {});
    EXPECT_EQ(response->errorCode(), 30001);
    EXPECT_EQ(endpoint.server.requestCount(), 4);
    EXPECT_GE(timer.elapsed(), 600) << "100 + 200 + 300 ms between the four attempts";
}

class StoppingObserver : public QRXRESTCallProgressObserver
{
public:
    bool updateProgress(qint64 bytesWritten, const QVariant &progressId) override
    {
        lastBytes = bytesWritten;
        lastId = progressId;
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
    const auto response = endpoint.rest.performPostCall(
        QStringLiteral("Up"), {{QStringLiteral("fileData"), QByteArray(200000, 'x')}}, &observer, QStringLiteral("id"),
        std::nullopt);
    EXPECT_EQ(response->errorCode(), 30001);
    EXPECT_GT(observer.lastBytes, 0);
    EXPECT_EQ(observer.lastId, QStringLiteral("id"));
}

TEST(QRXRESTCallTest, InvalidEndpointFormsNoRequest)
{
    QRXRESTSignedServer server;
    server.setURL(QStringLiteral("bad host name/v2"));
    EXPECT_EQ(server.performGetCall(QStringLiteral("M"), {}), nullptr);
}

} // namespace
