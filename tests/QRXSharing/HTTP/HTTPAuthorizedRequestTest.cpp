/*
 * Sends signed requests through HTTPClient to loopback servers and checks where the credential
 * travels, which requests are refused before they leave, and how error answers come back. A test
 * fills in a SignedRequest, and the fixture's send() runs it and waits for its single completion.
 * Two servers on different ports play the service and a foreign origin, and their request logs are
 * the evidence of what was really sent. The logs last for a whole test, so loops that count
 * requests clear them before each case. The last test checks the address rule alone, without any
 * traffic.
 */
#include "HTTPTestSupport.h"

#include <QRXSharing/HTTP/AuthorizedRequestProtocol.h>
#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/QRXServiceSettings.h>

#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>

#include <QFile>
#include <QTemporaryDir>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// An upper limit for one answer, not a delay: waiting ends as soon as the completion has been
// called.
constexpr int kWaitMs = 10000;
// Made of characters that need no percent-encoding, so it can be searched for byte by byte
// wherever it was placed.
const QString kToken = QStringLiteral("t0ken-of-the-service");

// A request whose answers are plain fields, so a test sets just what it is about; untouched, it is
// an unsigned GET without a body. The method does not follow from the content, so a test that adds
// a body must also set the verb.
struct SignedRequest : AuthorizedRequestProtocol
{
    QUrl url;
    HTTPMethod verb = HTTPMethod::GET;
    QMap<QString, QString> fields;
    std::optional<RequestBody> content;
    std::optional<HTTPCredential> signature;

    QMap<QString, QString> headers() const override { return fields; }
    RequestBodyResult body() const override { return content; }
    QUrl requestURL() const override { return url; }
    HTTPMethod method() const override { return verb; }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return false; }
    std::optional<HTTPCredential> credential() const override { return signature; }
};

// Looks in the places where the token could travel: the header, the query and the body. In the
// query the name of the item is enough, whatever its value, so a damaged token counts as well.
bool carriesToken(const QRXLoopbackRequest &request)
{
    return request.header("Authorization").contains(kToken.toUtf8()) || request.query.hasQueryItem(QStringLiteral("token"))
           || request.body.contains(kToken.toUtf8());
}

class AuthorizedRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isListening());
        ASSERT_TRUE(other.isListening());
        // The foreign server answers any request with success, so a redirect followed there by
        // mistake would look like a good answer instead of failing for some other reason.
        other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, R"({"text":"elsewhere"})"); });
        service.route("GET", QStringLiteral("/here"), QRXLoopbackResponse::json(200, R"({"text":"here"})"));
        // The PUT route is needed because a 307 redirect keeps the method, so the redirected
        // upload arrives here as PUT.
        service.route("PUT", QStringLiteral("/here"), QRXLoopbackResponse::json(200, R"({"text":"here"})"));
    }

    // Runs one request to its end. The client is local, so the wait has to finish before the
    // function returns. Without a completion the expectations fail and the caller gets noData,
    // which keeps the test from reading an absent result.
    HTTPResult<HTTPRawResponse> send(const std::shared_ptr<SignedRequest> &request, bool anyStatus = false)
    {
        HTTPClient client;
        Outcome<HTTPRawResponse> outcome;
        if (anyStatus)
            client.requestAnyStatus(request, outcome.completion());
        else
            client.request(request, outcome.completion());
        EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, kWaitMs));
        // A completion called twice would be a fault even when both results agree.
        EXPECT_EQ(outcome.calls, 1);
        return outcome.result.value_or(HTTPResult<HTTPRawResponse>(RequestError::noData));
    }

    // Returns nothing for "none", which the callers turn into a GET. The file lies in the
    // fixture's folder and so outlives the request that reads it.
    std::optional<RequestBody> bodyOf(const char *kind)
    {
        if (QByteArrayView(kind) == "bytes")
            return RequestBody(QByteArray("payload"));
        if (QByteArrayView(kind) == "file") {
            const QString path = folder.filePath(QStringLiteral("body.bin"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("payload") == 7);
            return RequestBody::fromFile(path);
        }
        return std::nullopt;
    }

    QRXLoopbackServer service;
    QRXLoopbackServer other;   // another port: another origin
    QTemporaryDir folder;
};

// Redirects: followed within the service's origin (the credential goes along), refused towards
// another origin, whatever the status, the placement of the credential and the kind of body
// (bodies from a file take the other transport).
TEST_F(AuthorizedRequestTest, RedirectsStayOnTheServicesOrigin)
{
    struct Case
    {
        const char *name;
        int status;
        bool sameOrigin;
        bool inQuery;
        const char *body;
    };
    // A 302 is tried with GET, which stays GET when followed, while 307 and 308 must repeat method
    // and body at the new address. Those cases therefore run with bytes and with a file.
    const std::vector<Case> cases{
        {"302ToSameOrigin", 302, true, false, "none"},
        {"307ToSameOriginWithBytes", 307, true, false, "bytes"},
        {"307ToSameOriginWithFile", 307, true, false, "file"},
        {"302ToOtherOrigin", 302, false, false, "none"},
        {"301ToOtherOriginTokenInQuery", 301, false, true, "none"},
        {"307ToOtherOriginWithBytes", 307, false, false, "bytes"},
        {"307ToOtherOriginWithFile", 307, false, false, "file"},
        {"308ToOtherOriginWithFile", 308, false, true, "file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        other.clearRequests();
        const QUrl target = c.sameOrigin ? service.url(QStringLiteral("/here")) : other.url(QStringLiteral("/there"));
        const int status = c.status;
        // The route's method must match the verb chosen below, or the server would have no
        // redirect to give. Comparing through QByteArrayView compares the text, not the pointers.
        service.route(c.body == QByteArrayView("none") ? "GET" : "PUT", QStringLiteral("/start"),
                      [target, status](const QRXLoopbackRequest &) {
                          return QRXLoopbackResponse::withStatus(status).header("Location", target.toEncoded());
                      });
        auto request = std::make_shared<SignedRequest>();
        request->url = service.url(QStringLiteral("/start?x=1"));
        request->content = bodyOf(c.body);
        request->verb = request->content ? HTTPMethod::PUT : HTTPMethod::GET;
        // The credential is bound to the service's origin in either placement; the rest of the
        // request is the same.
        request->signature = c.inQuery ? HTTPCredential::queryItem(service.baseURL(), QStringLiteral("token"), kToken)
                                       : HTTPCredential::bearer(service.baseURL(), kToken);

        const HTTPResult<HTTPRawResponse> result = send(request);
        // Checked before the result, since the assertions further down can end the test and would
        // hide a request that went astray.
        EXPECT_EQ(other.requestCount(), 0) << "nothing may reach the other origin";
        // Has nothing to go through when the expectation above holds; when it fails, this tells
        // whether the token leaked along with the request.
        for (const QRXLoopbackRequest &received : other.requests())
            EXPECT_FALSE(carriesToken(received));
        ASSERT_GE(service.requestCount(), 1);
        EXPECT_TRUE(carriesToken(service.requests().first()));
        if (c.sameOrigin) {
            ASSERT_TRUE(result.ok()) << ::testing::PrintToString(result);
            EXPECT_EQ(result.value().body.value_or(QByteArray()), QByteArray(R"({"text":"here"})"));
            // One request for the start address and one for the target, which proves that the
            // redirect was really followed.
            ASSERT_EQ(service.requestCount(), 2);
            EXPECT_TRUE(carriesToken(service.requests().last())) << "same origin keeps the credential";
        } else {
            ASSERT_FALSE(result.ok());
            const QRXError *error = result.error().transportError();
            ASSERT_NE(error, nullptr) << ::testing::PrintToString(result);
            // A refused redirect is reported as a transport error, not as a response with status
            // 302. Its description names the foreign port, so that a user can tell where the
            // service pointed, but leaves out the path.
            EXPECT_EQ(error->code(), URLErrorBadServerResponse);
            EXPECT_TRUE(error->localizedDescription().contains(QString::number(other.port())));
            EXPECT_FALSE(error->localizedDescription().contains(QLatin1String("/there")));
        }
    }
}

// The credential goes only to its own origin; the same request to another address goes unsigned.
// A token in the query comes first, fully percent-encoded.
TEST_F(AuthorizedRequestTest, CredentialOnlyOnItsOrigin)
{
    struct Case
    {
        const char *name;
        bool toService;
        bool inQuery;
    };
    for (const Case &c : {Case{"headerToService", true, false}, Case{"headerElsewhere", false, false},
                          Case{"queryToService", true, true}, Case{"queryElsewhere", false, true}}) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        other.clearRequests();
        auto request = std::make_shared<SignedRequest>();
        // The value of a holds an encoded ampersand. It must still read b&c after the token is
        // added; decoding and joining the query carelessly would split it into two items.
        request->url = (c.toService ? service : other).url(QStringLiteral("/here?a=b%26c"));
        // These three characters have a meaning in queries: a bare ampersand would end the value
        // and a plus may be read as a space. The token still begins with kToken, so carriesToken()
        // finds it.
        const QString token = kToken + QStringLiteral("+&=");
        request->signature = c.inQuery ? HTTPCredential::queryItem(service.baseURL(), QStringLiteral("token"), token)
                                       : HTTPCredential::bearer(service.baseURL(), token);
        ASSERT_TRUE(send(request).ok());
        const QList<QRXLoopbackRequest> received = (c.toService ? service : other).requests();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(carriesToken(received.first()), c.toService);
        if (c.toService && c.inQuery) {
            // Taking the first item checks the position as well as the value: the token stands
            // before a.
            EXPECT_EQ(received.first().query.queryItems(QUrl::FullyDecoded).first(),
                      std::make_pair(QStringLiteral("token"), token));
            EXPECT_EQ(received.first().query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded), QStringLiteral("b&c"));
        }
        if (c.toService && !c.inQuery) {
            // In the header the token stands as it is, without percent-encoding.
            EXPECT_EQ(received.first().header("Authorization"), ("Bearer " + token).toUtf8());
        }
    }
}

// A credential is never sent over plain HTTP to a host that is not loopback, even on its origin.
TEST_F(AuthorizedRequestTest, CredentialKeepsTheAddressRule)
{
    // Address and credential share one origin here, so the refusal comes from plain HTTP to a host
    // that is not loopback.
    const HTTPCredential credential = HTTPCredential::bearer(QUrl(QStringLiteral("http://service.example")), kToken);
    EXPECT_FALSE(credential.appliesTo(QUrl(QStringLiteral("http://service.example/x"))));
    // Host names ignore case and 443 is the default port of HTTPS, so both spellings mean the same
    // origin. The two checks after this one change the port and then the scheme, and either makes
    // it a different origin.
    EXPECT_TRUE(HTTPCredential::bearer(QUrl(QStringLiteral("https://service.example")), kToken)
                    .appliesTo(QUrl(QStringLiteral("https://SERVICE.example:443/x"))));
    EXPECT_FALSE(HTTPCredential::bearer(QUrl(QStringLiteral("https://service.example")), kToken)
                     .appliesTo(QUrl(QStringLiteral("https://service.example:8443/x"))));
    EXPECT_FALSE(HTTPCredential::bearer(QUrl(QStringLiteral("https://service.example")), kToken)
                     .appliesTo(QUrl(QStringLiteral("http://service.example/x"))));
}

// CR, LF or NUL in a credential, a header value or a header name: refused, nothing sent.
TEST_F(AuthorizedRequestTest, LineBreaksInHeaderValuesAreRefused)
{
    struct Case
    {
        const char *name;
        QString token;
        QString field;
        QString value;
    };
    const QString nul = QString(QChar(0));
    // A line break let through would start a header line of its own, here X-Injected. A space in a
    // name is refused too, because HTTP does not allow one in a field name.
    const std::vector<Case> cases{
        {"crInToken", kToken + QStringLiteral("\rX-Injected: 1"), {}, {}},
        {"lfInToken", kToken + QStringLiteral("\nX-Injected: 1"), {}, {}},
        {"nulInToken", kToken + nul, {}, {}},
        {"crlfInValue", kToken, QStringLiteral("X-Name"), QStringLiteral("a\r\nX-Injected: 1")},
        {"nulInValue", kToken, QStringLiteral("X-Name"), QStringLiteral("a") + nul},
        {"lfInName", kToken, QStringLiteral("X-Na\nme"), QStringLiteral("a")},
        {"spaceInName", kToken, QStringLiteral("X Name"), QStringLiteral("a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with both placements. In a query the forbidden characters could be
        // percent-encoded, yet the same refusal is expected there.
        for (const bool inQuery : {false, true}) {
            if (inQuery && c.field.isEmpty() && c.token == kToken)
                continue;
            service.clearRequests();
            auto request = std::make_shared<SignedRequest>();
            request->url = service.url(QStringLiteral("/here"));
            request->signature = inQuery ? HTTPCredential::queryItem(service.baseURL(), QStringLiteral("token"), c.token)
                                         : HTTPCredential::bearer(service.baseURL(), c.token);
            if (!c.field.isEmpty())
                request->fields.insert(c.field, c.value);
            const HTTPResult<HTTPRawResponse> result = send(request);
            ASSERT_FALSE(result.ok());
            ASSERT_NE(result.error().requestError(), nullptr);
            // The kind of error matters: the request itself was judged invalid, before there was
            // any connection or response that could fail.
            EXPECT_EQ(*result.error().requestError(), RequestError::invalidRequestError);
            // The condition cannot come true, so this simply keeps events running for 50 ms. A
            // request sent by mistake gets time to arrive; without the pause the count could be
            // read too early and pass as 0.
            waitUntil([] { return false; }, 50);
            EXPECT_EQ(service.requestCount(), 0);
        }
    }
}

// Error answers keep their body for services that explain a refusal in it.
TEST_F(AuthorizedRequestTest, AnyStatusKeepsErrorBodies)
{
    // Covers both transports, as a body from a file is sent by the other one.
    for (const char *kind : {"none", "file"}) {
        SCOPED_TRACE(kind);
        service.route(QByteArrayView(kind) == "none" ? "GET" : "PUT", QStringLiteral("/refused"),
                      QRXLoopbackResponse::json(409, R"({"type":"error","status":409})"));
        auto request = std::make_shared<SignedRequest>();
        request->url = service.url(QStringLiteral("/refused"));
        request->content = bodyOf(kind);
        request->verb = request->content ? HTTPMethod::PUT : HTTPMethod::GET;
        // With any status accepted, the 409 is a successful result that holds the status and the
        // body.
        const HTTPResult<HTTPRawResponse> any = send(request, true);
        ASSERT_TRUE(any.ok()) << ::testing::PrintToString(any);
        ASSERT_TRUE(any.value().response);
        EXPECT_EQ(any.value().response->statusCode(), 409);
        EXPECT_EQ(any.value().body.value_or(QByteArray()), QByteArray(R"({"type":"error","status":409})"));
        // The same request sent the ordinary way turns the same 409 into a response error, which
        // still carries the status code.
        const HTTPResult<HTTPRawResponse> judged = send(request);
        ASSERT_FALSE(judged.ok());
        ASSERT_NE(judged.error().responseError(), nullptr);
        EXPECT_EQ(judged.error().responseError()->httpStatusCode(), 409);
    }
}

// The one address rule: HTTPS anywhere, plain HTTP to loopback only.
TEST(ServiceAddressRule, HTTPSOrLoopback)
{
    struct Case
    {
        const char *address;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"https://api.service.example/2.0", true},
        {"https://api.service.example:8443/oauth/authorize?client_id=a", true},
        {"HTTPS://API.SERVICE.EXAMPLE", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://127.5.6.7/api", true},
        {"http://localhost:1234/sign-in", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:99/x", true},
        {"http://api.service.example/2.0", false},
        {"http://10.0.0.1/api", false},
        {"http://localhost.service.example/x", false},
        {"http://127.0.0.1.service.example/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // The text and the QUrl overload must agree on each address, so that neither offers a way
        // around the rule.
        EXPECT_EQ(QRXServiceSettings::endpointURL(QString::fromLatin1(c.address)).has_value(), c.allowed);
        EXPECT_EQ(QRXServiceSettings::endpointURL(QUrl(QString::fromLatin1(c.address))).has_value(), c.allowed);
    }
}

} // namespace
