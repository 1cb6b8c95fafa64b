/*
 * Tests an HTTP client end to end by sending requests to a loopback server with scripted routes,
 * then checking both the result the client hands over and what the server received. A test
 * registers routes, builds a ScriptedRequest and sends it with the completion of an Outcome, which
 * counts the calls and keeps the result to be read after a wait. The fixtures supply the server,
 * body files and a large upload, and empty the shared cookie jar before a test. Loops over
 * BodyKind put the same checks through both transports. Callbacks capture test locals by
 * reference, so these must live until the completion has run.
 */
#include "HTTPTestSupport.h"

#include <QRXSharing/HTTP/EmptyResponse.h>
#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPCookieJar.h>
#include <QRXSharing/HTTP/HTTPSession.h>

#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qrx;
using namespace qrx::test;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for a wait. It is far above the longest scripted delay here, 300 ms,
// so reaching it means that the awaited event did not come.
constexpr int kWaitMs = 10000;
// Goes into Authorization headers and query items, so that tests can check both that it arrives
// unchanged and that error texts leave it out.
const QString kSecret = QStringLiteral("s3cr3t-t0ken");

// Waits for the completion, then a little longer to catch a second call.
template <class T>
bool waitForCompletion(const Outcome<T> &outcome)
{
    // The result is kept before the second wait, whose condition never holds and whose own result
    // says nothing about the completion.
    const bool done = waitUntil([&] { return outcome.calls > 0; }, kWaitMs);
    // Without these 20 ms a duplicate completion arriving just after the first would be missed,
    // and the checks for exactly one call would pass too early.
    waitUntil([] { return false; }, 20);
    return done;
}

// How a request's body travels: bytes in memory go through the network manager, a body read from a
// file through the file transport. Tests of behaviour both share loop over these.
enum class BodyKind { none, bytes, file };

// Gives the label that SCOPED_TRACE adds to a failure, so that a failed check inside a loop shows
// which kind of body was in use.
const char *nameOf(BodyKind kind)
{
    switch (kind) {
    case BodyKind::none:
        return "noBody";
    case BodyKind::bytes:
        return "bytesBody";
    case BodyKind::file:
        return "fileBody";
    }
    // Reached only for a value outside the enumerators, since each of the three cases returns.
    return "?";
}

// Base fixture. Google Test builds a new one for each test, so routes, recorded requests and body
// files start afresh, while the cookie jar belongs to the process and has to be cleared in SetUp.
class HTTPClientTest : public ::testing::Test
{
protected:
    // A request to `url` with the given body (PUT when there is one, else GET).
    std::shared_ptr<ScriptedRequest> makeRequestWithBody(QUrl url, BodyKind kind, const QByteArray &contents = "body")
    {
        // The method follows from the kind, so a test that loops over kinds with and without a
        // body needs a route for GET as well as one for PUT.
        auto request = makeRequest(std::move(url), kind == BodyKind::none ? HTTPMethod::GET : HTTPMethod::PUT);
        request->content = bodyOf(kind, contents);
        return request;
    }

    // Turns a kind into the content of a request. Having no body (nullopt) differs from having an
    // empty one, which is a RequestBody of zero bytes. For the file kind the bytes are first
    // written to a new file in bodyFolder.
    std::optional<RequestBody> bodyOf(BodyKind kind, const QByteArray &contents)
    {
        switch (kind) {
        case BodyKind::none:
            return std::nullopt;
        case BodyKind::bytes:
            return RequestBody(contents);
        case BodyKind::file: {
            // The counter is raised before use, giving body-1.bin, then body-2.bin, so a later
            // body never overwrites a file that an earlier request may still be reading.
            const QString path = bodyFolder.filePath(QStringLiteral("body-%1.bin").arg(++bodyFiles));
            QFile file(path);
            // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
            // can't be used in a function that returns one. A short write counts as a failure too.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
            return RequestBody::fromFile(path);
        }
        }
        return std::nullopt;
    }

    // Removed together with the fixture, so body files stay on disk until the test body has ended,
    // even when a client is released earlier.
    QTemporaryDir bodyFolder;
    int bodyFiles = 0;

protected:
    void SetUp() override
    {
        // A fatal failure here makes Google Test skip the test body, so no test runs against a
        // server that isn't listening.
        ASSERT_TRUE(server.isListening());
        server.route("GET", QStringLiteral("/greeting"), QRXLoopbackResponse::json(200, R"({"text":"hello"})"));
        // The delay leaves time to look at the client while its request is still running.
        server.route("GET", QStringLiteral("/slow"),
                     QRXLoopbackResponse::json(200, R"({"text":"slow"})").after(300ms));
        server.route("GET", QStringLiteral("/stall"), QRXLoopbackResponse::stall());
        // Cookies stored by an earlier test in the same process would otherwise be sent along with
        // this test's requests.
        HTTPCookieJar::shared()->clear();
    }

    QRXLoopbackServer server;
};

// Status codes 200 to 399 succeed; any other gives HTTPResponseError, and its body is not decoded
// although it is valid JSON of the response type.
struct StatusCase
{
    int status;
    bool success;
};

// Google Test finds this overload by argument-dependent lookup and prints the parameter as
// readable text instead of raw bytes.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << "status " << c.status;
}

class HTTPClientStatusTest : public HTTPClientTest, public ::testing::WithParamInterface<StatusCase>
{
};

// Sends the same request twice on one client, first decoded and then raw, to show that the status
// alone decides between success and HTTPResponseError, whichever form of answer was asked for.
TEST_P(HTTPClientStatusTest, SuccessRangeAndErrorAnswers)
{
    const StatusCase c = GetParam();
    // A 204 answer carries no content, so its body is left empty; the other statuses get JSON that
    // would decode if the client tried.
    const QByteArray body = c.status == 204 ? QByteArray() : QByteArrayLiteral(R"({"text":"hi"})");
    server.route("GET", QStringLiteral("/status"), QRXLoopbackResponse::json(c.status, body));
    server.route("PUT", QStringLiteral("/status"), QRXLoopbackResponse::json(c.status, body));
    for (const BodyKind kind : {BodyKind::none, BodyKind::file}) {
        SCOPED_TRACE(nameOf(kind));
        HTTPClient client;
        const auto request = makeRequestWithBody(server.url(QStringLiteral("/status")), kind);

        Outcome<Greeting> decoded;
        client.requestDecodableResponse<Greeting>(request, decoded.completion());
        ASSERT_TRUE(waitForCompletion(decoded));
        EXPECT_EQ(decoded.calls, 1);

        // The client can be reused here only because the decoded request has completed; a send
        // during a running one is refused.
        Outcome<QByteArray> raw;
        client.requestRawResponse(request, raw.completion());
        ASSERT_TRUE(waitForCompletion(raw));
        EXPECT_EQ(raw.calls, 1);

        // For 204 the two forms part ways: the raw request succeeds with an empty array, while the
        // decoded one gets past the status check and then fails in decoding.
        if (c.success) {
            ASSERT_TRUE(raw.result->ok()) << ::testing::PrintToString(*raw.result);
            EXPECT_EQ(raw.result->value(), body);
            if (c.status == 204) {
                // An empty body is not JSON, not even for a type that reads nothing.
                EXPECT_EQ(decoded.requestError(), RequestError::dataDecodingError);
            } else {
                ASSERT_TRUE(decoded.result->ok()) << ::testing::PrintToString(*decoded.result);
                EXPECT_EQ(decoded.result->value().text, QLatin1String("hi"));
            }
        } else {
            // Both forms must report the same kind of error. The null checks are fatal because the
            // lines after them dereference the pointers.
            for (const HTTPError *error : {decoded.error(), raw.error()}) {
                ASSERT_NE(error, nullptr);
                ASSERT_NE(error->responseError(), nullptr) << ::testing::PrintToString(*error);
                EXPECT_EQ(error->responseError()->httpStatusCode(), c.status);
                EXPECT_EQ(error->requestError(), nullptr);
            }
        }
    }
}

// 399 and 400 sit on either side of the boundary. The last argument names the instances after
// their status, so a failing one shows up as
// Statuses/HTTPClientStatusTest.SuccessRangeAndErrorAnswers/404, for example.
INSTANTIATE_TEST_SUITE_P(Statuses, HTTPClientStatusTest,
                         ::testing::Values(StatusCase{200, true}, StatusCase{204, true}, StatusCase{399, true},
                                           StatusCase{400, false}, StatusCase{401, false}, StatusCase{403, false},
                                           StatusCase{404, false}, StatusCase{429, false}, StatusCase{500, false}),
                         [](const auto &param) { return std::to_string(param.param.status); });

// Keeps a slow request running while three others are refused for different reasons, then starts a
// further one from inside the first completion. Only the slow and the chained request may reach
// the server.
TEST_F(HTTPClientTest, OneRequestAtATime)
{
    HTTPClient client;
    // A client that has sent nothing has no task. After a send, dataTask() gives the latest task,
    // also once that has completed.
    EXPECT_EQ(client.dataTask(), nullptr);

    Outcome<Greeting> first;
    Outcome<Greeting> chained;
    client.requestDecodableResponse<Greeting>(makeRequest(server.url(QStringLiteral("/slow"))),
                                              [&](HTTPResult<Greeting> result) {
        // The result is recorded before the chained send. Both outcomes are declared outside the
        // lambda, so they are still there when it runs.
        first.completion()(std::move(result));
        // The slot is free again when the completion runs: the next request may start from here.
        EXPECT_EQ(client.dataTask()->state(), HTTPDataTask::State::completed);
        client.requestDecodableResponse<Greeting>(makeRequest(server.url(QStringLiteral("/greeting"))),
                                                  chained.completion());
    });
    // Held as a shared pointer so that the later comparison can tell whether a refused send
    // replaced the running task.
    const std::shared_ptr<HTTPDataTask> running = client.dataTask();
    ASSERT_NE(running, nullptr);

    // While it runs: building comes first, then the busy test, all before the send returns.
    Outcome<Greeting> busy;
    client.requestDecodableResponse<Greeting>(makeRequest(server.url(QStringLiteral("/greeting"))), busy.completion());
    // Checked without any waiting: a refusal calls the completion before the send returns.
    EXPECT_EQ(busy.calls, 1);
    EXPECT_EQ(busy.requestError(), RequestError::networkTaskInProgress);

    Outcome<Greeting> noURL;
    // The client is busy here too, yet the answer is invalidURLError and not
    // networkTaskInProgress, which shows that the request is built before the busy test.
    client.requestDecodableResponse<Greeting>(makeRequest(QUrl()), noURL.completion());
    EXPECT_EQ(noURL.calls, 1);
    EXPECT_EQ(noURL.requestError(), RequestError::invalidURLError);

    auto failingBody = makeRequest(server.url(QStringLiteral("/greeting")), HTTPMethod::POST);
    // The content can hold an error in place of a body. The client reports its own
    // dataEncodingError for it, not the error stored here.
    failingBody->content = QRXError(QStringLiteral("Test"), 1);
    Outcome<Greeting> noBody;
    client.requestDecodableResponse<Greeting>(failingBody, noBody.completion());
    EXPECT_EQ(noBody.calls, 1);
    EXPECT_EQ(noBody.requestError(), RequestError::dataEncodingError);
    EXPECT_EQ(client.dataTask(), running);   // refused sends leave the running task alone

    ASSERT_TRUE(waitForCompletion(first));
    ASSERT_TRUE(waitForCompletion(chained));
    EXPECT_EQ(first.calls, 1);
    ASSERT_TRUE(first.result->ok());
    EXPECT_EQ(first.result->value().text, QLatin1String("slow"));
    ASSERT_TRUE(chained.result->ok()) << ::testing::PrintToString(*chained.result);
    EXPECT_EQ(chained.result->value().text, QLatin1String("hello"));
    EXPECT_EQ(server.requestCount(), 2);   // the refused sends never reached the server
    // Counted again after both waits, to show that none of the refused completions ran a second
    // time.
    EXPECT_EQ(busy.calls + noURL.calls + noBody.calls, 3);
}

// Cancels a request the server never answers, then sends another with the same client, to show
// that a cancelled task frees the slot just as a finished one does.
TEST_F(HTTPClientTest, CancelThenSend)
{
    HTTPClient client;
    Outcome<QByteArray> stalled;
    client.requestRawResponse(makeRequest(server.url(QStringLiteral("/stall"))), stalled.completion());
    // Cancelling only once the server has the request makes sure that a running exchange is
    // stopped, not one that has yet to go out.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, kWaitMs));
    client.dataTask()->cancel();
    EXPECT_EQ(stalled.calls, 0);   // the cancellation is reported later, never inside cancel()

    ASSERT_TRUE(waitForCompletion(stalled));
    EXPECT_EQ(stalled.calls, 1);
    ASSERT_NE(stalled.error(), nullptr);
    ASSERT_NE(stalled.error()->transportError(), nullptr) << ::testing::PrintToString(*stalled.error());
    EXPECT_EQ(stalled.error()->transportError()->domain(), QLatin1String(QRXURLErrorDomain));
    // Cancellation arrives as a transport error with this code, so callers tell it from other
    // transport failures by domain and code together.
    EXPECT_EQ(stalled.error()->transportError()->code(), -999);
    client.dataTask()->cancel();   // cancelling a completed task does nothing

    Outcome<QByteArray> next;
    client.requestRawResponse(makeRequest(server.url(QStringLiteral("/greeting"))), next.completion());
    ASSERT_TRUE(waitForCompletion(next));
    ASSERT_TRUE(next.result->ok()) << ::testing::PrintToString(*next.result);
    EXPECT_EQ(next.result->value(), QByteArrayLiteral(R"({"text":"hello"})"));
}

// Failures the client finds itself, before or after sending.
struct RequestErrorCase
{
    const char *name;
    std::function<void(ScriptedRequest &, QRXLoopbackServer &)> setUp;
    RequestError expected;
    bool synchronous;
};

// Runs a table of failures on a fresh client each, checking the error as well as its timing:
// problems in the request itself are reported inside the send, problems in the answer only later.
TEST_F(HTTPClientTest, RequestErrors)
{
    // A named pipe as the body's file: refused when the request is built, never a blocked open.
    QTemporaryDir pipeFolder;
    const QString pipe = pipeFolder.filePath(QStringLiteral("body.pipe"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here, so a client that simply opened the file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const std::vector<RequestErrorCase> cases{
        {"bodyFileIsANamedPipe",
         [&pipe](ScriptedRequest &r, QRXLoopbackServer &) { r.content = std::optional(RequestBody::fromFile(pipe)); },
         RequestError::dataEncodingError, true},
        {"noURL", [](ScriptedRequest &r, QRXLoopbackServer &) { r.url = QUrl(); }, RequestError::invalidURLError, true},
        {"bodyFails",
         [](ScriptedRequest &r, QRXLoopbackServer &) { r.content = QRXError(QStringLiteral("Own"), 7); },
         RequestError::dataEncodingError, true},
        {"bodyFileMissing",
         [](ScriptedRequest &r, QRXLoopbackServer &) {
             // Wrapped in an optional because the content holds either an optional body or an
             // error, as in the case above.
             r.content = std::optional(RequestBody::fromFile(QStringLiteral("/nonexistent/file.bin")));
         },
         RequestError::dataEncodingError, true},
        // The address rule: nothing but HTTPS, or plain HTTP to a loopback host, is sent at all.
        {"notAnHTTPAddress",
         [](ScriptedRequest &r, QRXLoopbackServer &) { r.url = QUrl(QStringLiteral("data:application/json,{}")); },
         RequestError::invalidURLError, true},
        {"plainHTTPToAnotherHost",
         [](ScriptedRequest &r, QRXLoopbackServer &) { r.url = QUrl(QStringLiteral("http://service.example/greeting")); },
         RequestError::invalidURLError, true},
        {"bodyNotTheType",
         [](ScriptedRequest &r, QRXLoopbackServer &s) {
             // Valid JSON without the "text" field of Greeting, so parsing succeeds and only the
             // conversion to the type fails.
             s.route("GET", QStringLiteral("/other"), QRXLoopbackResponse::json(200, R"({"name":"x"})"));
             r.url = s.url(QStringLiteral("/other"));
         },
         RequestError::dataDecodingError, false},
        {"bodyNotJSON",
         [](ScriptedRequest &r, QRXLoopbackServer &s) {
             // The status is a success, so the answer gets as far as decoding and fails there
             // because the bytes are not JSON.
             s.route("GET", QStringLiteral("/text"), QRXLoopbackResponse::withStatus(200, "plain"));
             r.url = s.url(QStringLiteral("/text"));
         },
         RequestError::dataDecodingError, false},
        {"headerMissing",
         [](ScriptedRequest &r, QRXLoopbackServer &) { r.bodyExpected = false; },   // no "Etag" field
         RequestError::headersDecodingError, false},
    };
    for (const RequestErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPClient client;
        auto request = makeRequest(server.url(QStringLiteral("/greeting")));
        // Runs after the default request is built, so a case states only what differs from a plain
        // GET of /greeting.
        c.setUp(*request, server);
        Outcome<HeaderFields> headerOutcome;
        Outcome<Greeting> bodyOutcome;
        // With bodyExpected false the client decodes the header fields instead of the body, which
        // needs another response type and therefore another Outcome.
        if (request->bodyExpected)
            client.requestDecodableResponse<Greeting>(request, bodyOutcome.completion());
        else
            client.requestDecodableResponse<HeaderFields>(request, headerOutcome.completion());
        // Only one of the two outcomes is in use, so the sum is its call count: 1 for a
        // synchronous case, 0 when the answer is still to come.
        const int callsAtReturn = bodyOutcome.calls + headerOutcome.calls;
        EXPECT_EQ(callsAtReturn, c.synchronous ? 1 : 0);
        if (request->bodyExpected) {
            ASSERT_TRUE(waitForCompletion(bodyOutcome));
            EXPECT_EQ(bodyOutcome.calls, 1);
            EXPECT_EQ(bodyOutcome.requestError(), c.expected);
        } else {
            ASSERT_TRUE(waitForCompletion(headerOutcome));
            EXPECT_EQ(headerOutcome.calls, 1);
            EXPECT_EQ(headerOutcome.requestError(), c.expected);
        }
    }
}

// Checks that field names match whatever their case and that repeated fields become one value,
// joined with a comma and a space in the order received. It does so for both transports and for a
// HEAD request.
TEST_F(HTTPClientTest, HeaderFieldsAreCanonicalAndJoined)
{
    // Sends two pairs of fields whose names differ only in case, set-cookie with Set-Cookie and
    // X-MULTI with x-multi, so a comparison that minds case would keep them apart. The body is not
    // JSON, so decoding it would fail.
    const auto withFields = [](QRXLoopbackResponse response) {
        return response.header("ETag", "\"5d41\"")
            .header("set-cookie", "a=1; Path=/")
            .header("Set-Cookie", "b=2; Path=/")
            .header("X-MULTI", "one")
            .header("x-multi", "two");
    };
    server.route("HEAD", QStringLiteral("/part"), withFields(QRXLoopbackResponse::withStatus(200, "not json")));
    server.route("PUT", QStringLiteral("/part"), withFields(QRXLoopbackResponse::withStatus(200, "not json")));

    for (const BodyKind kind : {BodyKind::none, BodyKind::bytes, BodyKind::file}) {
        SCOPED_TRACE(nameOf(kind));
        // Forgets the previous kind's requests, so that the count of two below covers this pass
        // alone.
        server.clearRequests();
        HTTPClient client;
        auto request = makeRequestWithBody(server.url(QStringLiteral("/part")), kind, "part bytes");
        if (kind == BodyKind::none)
            request->verb = HTTPMethod::HEAD;
        // Asks for the header fields to be decoded; without it the client would try to read "not
        // json" as the body.
        request->bodyExpected = false;
        Outcome<HeaderFields> fields;
        client.requestDecodableResponse<HeaderFields>(request, fields.completion());
        ASSERT_TRUE(waitForCompletion(fields));
        ASSERT_TRUE(fields.result->ok()) << ::testing::PrintToString(*fields.result);
        EXPECT_EQ(fields.result->value().etag, QLatin1String("\"5d41\""));
        // The commas come from joining: "a=1; Path=/" and "b=2; Path=/" arrive as separate fields
        // and are read as one string.
        EXPECT_EQ(fields.result->value().setCookie, QLatin1String("a=1; Path=/, b=2; Path=/"));
        EXPECT_EQ(fields.result->value().multi, QLatin1String("one, two"));

        // The body is ignored when header fields are decoded, and EmptyResponse takes any of them.
        Outcome<EmptyResponse> empty;
        // The same request object is sent a second time, so a body read from a file has to be
        // opened again for this send.
        client.requestDecodableResponse<EmptyResponse>(request, empty.completion());
        ASSERT_TRUE(waitForCompletion(empty));
        EXPECT_TRUE(empty.result->ok()) << ::testing::PrintToString(*empty.result);

        const QList<QRXLoopbackRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 2);
        if (kind != BodyKind::none) {
            EXPECT_EQ(requests[0].method, QByteArrayLiteral("PUT"));
            EXPECT_EQ(requests[0].body, QByteArrayLiteral("part bytes"));
        }
    }
}

// Compares what the server received with what was asked for, once with an empty body in memory and
// once with a small JSON body from a file.
TEST_F(HTTPClientTest, RequestCarriesMethodHeadersAndBody)
{
    server.route("PATCH", QStringLiteral("/items/7"), QRXLoopbackResponse::json(200, R"({"text":"patched"})"));
    // An empty body is still a body.
    for (const auto &[kind, contents] : {std::pair(BodyKind::bytes, QByteArray()),
                                         std::pair(BodyKind::file, QByteArrayLiteral(R"({"a":1})"))}) {
        SCOPED_TRACE(nameOf(kind));
        server.clearRequests();
        // The space is sent percent-encoded and the server side decodes it, so "a%20b" has to come
        // out as "a b". Encoding it twice would leave a visible "%20".
        auto request = makeRequest(server.url(QStringLiteral("/items/7?fields=a%20b&access_token=") + kSecret),
                                   HTTPMethod::PATCH);
        request->fields = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + kSecret},
                           {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        request->content = bodyOf(kind, contents);
        HTTPClient client;
        Outcome<Greeting> outcome;
        client.requestDecodableResponse<Greeting>(request, outcome.completion());
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result->ok()) << ::testing::PrintToString(*outcome.result);

        ASSERT_EQ(server.requestCount(), 1);
        const QRXLoopbackRequest received = server.requests().first();
        EXPECT_EQ(received.method, QByteArrayLiteral("PATCH"));
        EXPECT_EQ(received.path, QLatin1String("/items/7"));
        EXPECT_EQ(received.query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded), QLatin1String("a b"));
        // Compared without printing: these values are secrets.
        EXPECT_TRUE(received.query.queryItemValue(QStringLiteral("access_token")) == kSecret)
            << "token query item differs";
        EXPECT_TRUE(received.header("Authorization") == ("Bearer " + kSecret).toUtf8()) << "Authorization differs";
        EXPECT_EQ(received.header("Content-Type"), QByteArrayLiteral("application/json"));
        // For the empty body this expects a length of "0", not a missing field; for the JSON body
        // from the file it expects "7".
        EXPECT_EQ(received.header("Content-Length"), QByteArray::number(contents.size()));
        EXPECT_EQ(received.body, contents);
    }
}

// Follows cookies through three requests: the login sets one, the upload sends it back and sets a
// second, and another client sends both.
TEST_F(HTTPClientTest, CookiesReturnToTheSameSite)
{
    server.route("GET", QStringLiteral("/login"),
                 QRXLoopbackResponse::withStatus(200, "ok").header("Set-Cookie", "session=abc123; Path=/"));
    server.route("PUT", QStringLiteral("/upload"),
                 QRXLoopbackResponse::withStatus(200, "ok").header("Set-Cookie", "upload=u1; Path=/"));
    server.route("GET", QStringLiteral("/next"), QRXLoopbackResponse::withStatus(200, "ok"));

    // Both transports send the jar's cookies and store what the answers set.
    for (const BodyKind kind : {BodyKind::bytes, BodyKind::file}) {
        SCOPED_TRACE(nameOf(kind));
        // The second pass would otherwise start with the cookies of the first, and its login
        // request would already carry a Cookie header.
        HTTPCookieJar::shared()->clear();
        server.clearRequests();
        HTTPClient first;
        Outcome<QByteArray> login;
        first.requestRawResponse(makeRequest(server.url(QStringLiteral("/login"))), login.completion());
        ASSERT_TRUE(waitForCompletion(login));
        ASSERT_TRUE(login.result->ok()) << ::testing::PrintToString(*login.result);

        Outcome<QByteArray> upload;
        first.requestRawResponse(makeRequestWithBody(server.url(QStringLiteral("/upload")), kind), upload.completion());
        ASSERT_TRUE(waitForCompletion(upload));
        ASSERT_TRUE(upload.result->ok()) << ::testing::PrintToString(*upload.result);

        // Another client, over a manager of its own: the process has one cookie jar.
        QNetworkAccessManager manager;
        // A manager made here has a jar of its own by default, so it must be given the shared one
        // before the client uses it. It is declared before the client and so outlives it.
        HTTPCookieJar::attach(&manager);
        HTTPClient second(&manager);
        Outcome<QByteArray> next;
        second.requestRawResponse(makeRequest(server.url(QStringLiteral("/next"))), next.completion());
        ASSERT_TRUE(waitForCompletion(next));
        ASSERT_TRUE(next.result->ok()) << ::testing::PrintToString(*next.result);

        const QList<QRXLoopbackRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 3);
        EXPECT_FALSE(requests[0].hasHeader("Cookie"));
        // An exact match works here because only the login has set a cookie. The last request
        // carries two, whose order is left open, so it is searched instead.
        EXPECT_EQ(requests[1].header("Cookie"), QByteArrayLiteral("session=abc123"));
        EXPECT_TRUE(requests[2].header("Cookie").contains("session=abc123")) << "the session cookie was not sent";
        EXPECT_TRUE(requests[2].header("Cookie").contains("upload=u1")) << "the upload's cookie was not stored";
    }
}

// Adds a body of about 6 MB, held both in memory and in a file with the same bytes, so uploads
// from either source can be compared with one array.
class HTTPClientUploadTest : public HTTPClientTest
{
protected:
    void SetUp() override
    {
        // Must be called explicitly, since this override replaces the base version that sets up
        // the common routes and clears the cookies.
        HTTPClientTest::SetUp();
        // 6,291,579 bytes. The odd 123 at the end keeps the size from being a multiple of a round
        // block size, so a transfer that lost its last partial block would show.
        contents.resize(6 * 1024 * 1024 + 123);
        QRandomGenerator generator(42);
        // Fills 1,572,894 whole words, which is 6,291,576 bytes; the last three bytes stay as
        // resize left them. The file is written from this same array, so the comparisons hold for
        // them too. The fixed seed repeats the same words in every run.
        generator.fillRange(reinterpret_cast<quint32 *>(contents.data()), contents.size() / 4);
        path = dir.filePath(QStringLiteral("upload.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
        server.route("PUT", QStringLiteral("/upload"), QRXLoopbackResponse::withStatus(200, "stored"));
    }

    QTemporaryDir dir;
    QString path;
    QByteArray contents;
};

// Sends the large body in four ways and checks the bytes received and the progress reports.
// Whether reports come depends on the request's upload flag, not on the size or source of the
// body.
TEST_F(HTTPClientUploadTest, ReportsProgressForUploadRequestsOnly)
{
    struct Case
    {
        const char *name;
        RequestBody body;
        bool dataUpload;
        QByteArray expected;
    };
    // The region starts at 5 MiB and is 1 MiB long, so it ends 123 bytes before the end of the
    // file. Reading from the start, or on to the end, would give a different body.
    const std::vector<Case> cases{
        {"wholeFile", RequestBody::fromFile(path), true, contents},
        {"fileRegion", RequestBody::fromFile(path, 5 * 1024 * 1024, 1024 * 1024),
         true, contents.mid(5 * 1024 * 1024, 1024 * 1024)},
        {"bytes", RequestBody(contents), true, contents},
        {"notAnUpload", RequestBody::fromFile(path), false, contents},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        HTTPClient client;
        QList<double> reports;
        auto request = makeRequest(server.url(QStringLiteral("/upload")), HTTPMethod::PUT);
        request->content = std::optional(c.body);
        request->upload = c.dataUpload;
        bool reportsOnTheSessionThread = true;
        client.setUploadProgress([&](double fraction) {
            reports << fraction;
            // Once false, the flag stays false, so a single report on another thread fails the
            // check after the upload.
            reportsOnTheSessionThread = reportsOnTheSessionThread
                                     && QThread::currentThread() == HTTPSession::shared()->thread();
        });
        Outcome<QByteArray> outcome;
        client.requestRawResponse(request, outcome.completion());
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result->ok()) << ::testing::PrintToString(*outcome.result);
        EXPECT_TRUE(reportsOnTheSessionThread);

        ASSERT_EQ(server.requestCount(), 1);
        const QRXLoopbackRequest received = server.requests().first();
        EXPECT_EQ(received.bodySize, c.expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
        EXPECT_TRUE(received.body == c.expected) << "the body differs from what was sent";

        if (!c.dataUpload) {
            EXPECT_TRUE(reports.isEmpty());
            continue;
        }
        // An empty list has to stop the test here, because last() on it is not allowed.
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_DOUBLE_EQ(reports.last(), 1.0);
        // With the last report at 1.0, strict growth also keeps the earlier ones below 1, so the
        // fractions lie above 0 and up to 1, with no repeats.
        for (qsizetype i = 0; i < reports.size(); ++i) {
            EXPECT_GT(reports[i], 0.0);
            if (i > 0) {
                EXPECT_GT(reports[i], reports[i - 1]);
            }
        }
    }
}

// Destroys the client straight after the send. The request must still finish and call its
// completion once, while the progress callback, which belongs to the client, must not be called
// any more.
TEST_F(HTTPClientUploadTest, ReleasedClientStillCompletes)
{
    // The delayed answer makes sure that the client is gone well before the response arrives.
    server.route("PUT", QStringLiteral("/upload"), QRXLoopbackResponse::withStatus(200, "stored").after(200ms));
    for (const BodyKind kind : {BodyKind::bytes, BodyKind::file}) {
        SCOPED_TRACE(nameOf(kind));
        auto client = std::make_unique<HTTPClient>();
        int reports = 0;
        client->setUploadProgress([&](double) { ++reports; });
        auto request = makeRequestWithBody(server.url(QStringLiteral("/upload")), kind, contents);
        request->upload = true;
        Outcome<QByteArray> outcome;
        client->requestRawResponse(request, outcome.completion());
        // Nothing waits between the send and this line, so the upload has practically its whole
        // course still ahead when the client goes.
        client.reset();
        ASSERT_TRUE(waitForCompletion(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.result->ok()) << ::testing::PrintToString(*outcome.result);
        EXPECT_EQ(reports, 0);
    }
}

// A running upload is cancelled from its own progress report or from another thread while it waits
// for the answer; it ends with the cancellation error, never inside cancel(), and the client sends
// the next request.
TEST_F(HTTPClientUploadTest, CancelDuringUpload)
{
    server.route("PUT", QStringLiteral("/never-answered"), QRXLoopbackResponse::stall());
    for (const BodyKind kind : {BodyKind::bytes, BodyKind::file}) {
        for (const bool fromProgress : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (fromProgress ? " fromProgress" : " fromAnotherThread"));
            server.clearRequests();
            HTTPClient client;
            Outcome<QByteArray> cancelled;
            // Stays -1 until cancel() has returned, then holds the number of completions seen at
            // that moment. The expected 0 therefore shows two things: the cancel ran, and it did
            // not call the completion itself.
            int callsInsideCancel = -1;
            if (fromProgress) {
                client.setUploadProgress([&](double) {
                    // Cancels on the first report only. A further one would overwrite the recorded
                    // count, perhaps after the completion has run, and hide what was measured.
                    if (callsInsideCancel >= 0)
                        return;
                    client.dataTask()->cancel();
                    callsInsideCancel = cancelled.calls;
                });
            }
            auto request = makeRequestWithBody(server.url(QStringLiteral("/never-answered")), kind, contents);
            request->upload = true;
            client.requestRawResponse(request, cancelled.completion());
            if (!fromProgress) {
                // The server must have the request first, so that the client is waiting for an
                // answer that never comes when the other thread cancels.
                ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, kWaitMs));
                std::unique_ptr<QThread> canceller(QThread::create([&] {
                    client.dataTask()->cancel();
                    callsInsideCancel = cancelled.calls;
                }));
                canceller->start();
                // Blocks until the other thread has both cancelled and stored the count, so the
                // value is settled before it is checked below.
                ASSERT_TRUE(canceller->wait(kWaitMs));
            }
            ASSERT_TRUE(waitForCompletion(cancelled));
            EXPECT_EQ(callsInsideCancel, 0);
            EXPECT_EQ(cancelled.calls, 1);
            ASSERT_NE(cancelled.error(), nullptr);
            ASSERT_NE(cancelled.error()->transportError(), nullptr) << ::testing::PrintToString(*cancelled.error());
            EXPECT_EQ(cancelled.error()->transportError()->code(), -999);
            EXPECT_EQ(client.dataTask()->state(), HTTPDataTask::State::completed);

            // Removes the callback, so the follow-up request on this client runs without the one
            // that cancels.
            client.setUploadProgress(nullptr);
            Outcome<QByteArray> next;
            client.requestRawResponse(makeRequestWithBody(server.url(QStringLiteral("/upload")), kind), next.completion());
            ASSERT_TRUE(waitForCompletion(next));
            EXPECT_TRUE(next.result->ok()) << ::testing::PrintToString(*next.result);
        }
    }
}

// Transport failures come as the transport's error with a URL-loading code, and their reason never
// quotes a token.
TEST_F(HTTPClientTest, TransportErrors)
{
    quint16 closedPort = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
        // nothing listens there any more and a connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    server.route("GET", QStringLiteral("/drop"), QRXLoopbackResponse::drop());
    server.route("PUT", QStringLiteral("/drop"), QRXLoopbackResponse::drop());
    // SetUp answers /stall for GET only, while the kinds with a body use PUT.
    server.route("PUT", QStringLiteral("/stall"), QRXLoopbackResponse::stall());

    struct Case
    {
        const char *name;
        QUrl url;
        qint64 code;
    };
    const QString query = QStringLiteral("?access_token=") + kSecret;
    // Pairs a way of failing with its expected code. The third address is put together from the
    // closed port and the query, so it carries the token like the others.
    const std::vector<Case> cases{
        {"timedOut", server.url(QStringLiteral("/stall") + query), -1001},
        {"connectionDropped", server.url(QStringLiteral("/drop") + query), -1005},
        {"cannotConnect", QUrl(QStringLiteral("http://127.0.0.1:%1/x%2").arg(closedPort).arg(query)), -1004},
    };
    for (const Case &c : cases) {
        for (const BodyKind kind : {BodyKind::none, BodyKind::bytes, BodyKind::file}) {
            SCOPED_TRACE(std::string(c.name) + " " + nameOf(kind));
            // The short timeout is what ends the /stall case; without it the test would depend on
            // the client's default.
            HTTPClient client(HTTPSession::shared(), 300ms);
            auto request = makeRequestWithBody(c.url, kind);
            request->fields = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + kSecret}};
            Outcome<QByteArray> outcome;
            client.requestRawResponse(request, outcome.completion());
            ASSERT_TRUE(waitForCompletion(outcome));
            EXPECT_EQ(outcome.calls, 1);
            ASSERT_NE(outcome.error(), nullptr);
            const QRXError *error = outcome.error()->transportError();
            ASSERT_NE(error, nullptr) << ::testing::PrintToString(*outcome.error());
            EXPECT_EQ(error->domain(), QLatin1String(QRXURLErrorDomain));
            EXPECT_EQ(error->code(), c.code);
            EXPECT_FALSE(error->localizedDescription().isEmpty());
            // The token is in both the address and a header, so a reason that quoted either would
            // be caught here. The message on failure doesn't print the text.
            EXPECT_FALSE(error->localizedDescription().contains(kSecret)) << "the reason quotes the token";
            EXPECT_EQ(client.dataTask()->state(), HTTPDataTask::State::completed);
        }
    }
}

// Runs the same request against a server whose certificate is accepted and one whose certificate
// is not, through both transports, because either one could handle certificates in its own way.
TEST_F(HTTPClientTest, TLSTrustsTheTestAuthorityAndRefusesOthers)
{
    struct Case
    {
        const char *name;
        QRXLoopbackServer::Certificate certificate;
        bool accepted;
    };
    for (const Case &c : {Case{"trusted", QRXLoopbackServer::Certificate::trusted, true},
                          Case{"untrusted", QRXLoopbackServer::Certificate::untrusted, false}}) {
        // Declared in the outer loop, so one server serves both body kinds and its request list is
        // cleared between them.
        QRXLoopbackServer secureServer(QRXLoopbackServer::Scheme::https, c.certificate);
        ASSERT_TRUE(secureServer.isListening());
        secureServer.route("GET", QStringLiteral("/secure"), QRXLoopbackResponse::withStatus(200, "over TLS"));
        secureServer.route("PUT", QStringLiteral("/secure"), QRXLoopbackResponse::withStatus(200, "over TLS"));
        for (const BodyKind kind : {BodyKind::none, BodyKind::file}) {
            SCOPED_TRACE(std::string(c.name) + " " + nameOf(kind));
            secureServer.clearRequests();
            HTTPClient client;
            Outcome<QByteArray> outcome;
            client.requestRawResponse(makeRequestWithBody(secureServer.url(QStringLiteral("/secure")), kind, "sealed"),
                                      outcome.completion());
            ASSERT_TRUE(waitForCompletion(outcome));
            if (c.accepted) {
                ASSERT_TRUE(outcome.result->ok()) << ::testing::PrintToString(*outcome.result);
                EXPECT_EQ(outcome.result->value(), QByteArrayLiteral("over TLS"));
                ASSERT_EQ(secureServer.requestCount(), 1);
                EXPECT_TRUE(secureServer.requests().first().secure);
                if (kind == BodyKind::file) {
                    EXPECT_EQ(secureServer.requests().first().body, QByteArrayLiteral("sealed"));
                }
            } else {
                ASSERT_NE(outcome.error(), nullptr);
                ASSERT_NE(outcome.error()->transportError(), nullptr) << ::testing::PrintToString(*outcome.error());
                EXPECT_EQ(outcome.error()->transportError()->code(), -1200);
                // The refusal comes during the handshake, before the request is sent, so the
                // server never sees the method, the headers or the body.
                EXPECT_EQ(secureServer.requestCount(), 0);
            }
        }
    }
}

// The sending thread has ended before the wait for the answer begins, so the completion can't
// depend on it and must run on the thread of the shared session.
TEST_F(HTTPClientTest, SendFromAnotherThreadCompletesOnTheSessionThread)
{
    // SetUp has this path for GET only; the file kind sends a PUT.
    server.route("PUT", QStringLiteral("/greeting"), QRXLoopbackResponse::json(200, R"({"text":"hello"})"));
    for (const BodyKind kind : {BodyKind::none, BodyKind::file}) {
        SCOPED_TRACE(nameOf(kind));
        HTTPClient client;
        Outcome<Greeting> outcome;
        QThread *completionThread = nullptr;
        auto request = makeRequestWithBody(server.url(QStringLiteral("/greeting")), kind);
        std::unique_ptr<QThread> sender(QThread::create([&] {
            client.requestDecodableResponse<Greeting>(request, [&](HTTPResult<Greeting> result) {
                // Stored before the outcome is recorded, because the wait below ends on the
                // outcome and the test then reads this pointer.
                completionThread = QThread::currentThread();
                outcome.completion()(std::move(result));
            });
        }));
        sender->start();
        // Waits only for the send to return, not for the answer, which is awaited on the next
        // line.
        ASSERT_TRUE(sender->wait(kWaitMs));
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result->ok()) << ::testing::PrintToString(*outcome.result);
        EXPECT_EQ(completionThread, HTTPSession::shared()->thread());
    }
}

} // namespace
