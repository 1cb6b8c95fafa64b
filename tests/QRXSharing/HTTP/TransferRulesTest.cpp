// The rules every transfer of the framework obeys, whichever transport carries it: the network
// manager (requests with no body or a body in memory), the streamed upload on libcurl (bodies from
// a file), the signed REST calls on libcurl, and FTP. Each case is driven through every kind of
// request, and the other server must see nothing at all: no request, not even a connection.

#include "HTTPTestSupport.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTResponse.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTSignedServer.h>
#include <QRXSharingPlugins/FTP/FTPManager.h>

#include <tests/support/QRXFTPTestServer.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace qrx;
using namespace qrx::test;

namespace {

constexpr int kWaitMs = 15000;

enum class Kind { networkGet, networkPutBytes, streamedPut, restCall };

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::networkGet:
        return "network manager, GET";
    case Kind::networkPutBytes:
        return "network manager, PUT from memory";
    case Kind::streamedPut:
        return "streamed upload, PUT from a file";
    case Kind::restCall:
        return "signed REST call";
    }
    return "?";
}

// Where a case's answer sends the client.
enum class Target { sameOrigin, otherPort, otherHostNameSameAddress, otherScheme };

struct Case
{
    const char *name;
    int status;
    Target target;
    QByteArray statusLine;   // empty: the usual one for the status
    bool followed;           // the HTTP client follows it (same origin); REST calls follow nothing
};

class TransferRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isListening());
        ASSERT_TRUE(other.isListening());
        other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, R"({"text":"elsewhere"})"); });
        QFile file(folder.filePath(QStringLiteral("capture.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(256 * 1024, 'c')), 256 * 1024);
    }

    void TearDown() override
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }

    QUrl targetURL(Target target) const
    {
        switch (target) {
        case Target::sameOrigin:
            return service.url(QStringLiteral("/here"));
        case Target::otherPort:
            return other.url(QStringLiteral("/there"));
        case Target::otherHostNameSameAddress: {
            QUrl url = service.url(QStringLiteral("/there"));
            url.setHost(QStringLiteral("localhost"));
            return url;
        }
        case Target::otherScheme: {
            QUrl url = other.url(QStringLiteral("/there"));
            url.setScheme(QStringLiteral("ftp"));
            return url;
        }
        }
        return {};
    }

    // Sends one request of the kind to the URL; whether it succeeded.
    bool send(Kind kind, const QUrl &url)
    {
        if (kind == Kind::restCall)
            return sendRESTCall(url);
        auto request = makeRequest(url, kind == Kind::networkGet ? HTTPMethod::GET : HTTPMethod::PUT);
        if (kind == Kind::networkPutBytes)
            request->content = std::optional(RequestBody(QByteArray("payload")));
        if (kind == Kind::streamedPut)
            request->content = std::optional(RequestBody::fromFile(folder.filePath(QStringLiteral("capture.bin"))));
        HTTPClient client;
        Outcome<HTTPRawResponse> outcome;
        client.request(request, outcome.completion());
        EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, kWaitMs));
        EXPECT_EQ(outcome.calls, 1);
        return outcome.result && outcome.result->ok();
    }

    bool sendRESTCall(const QUrl &url)
    {
        QRXRESTSignedServer rest;
        rest.setURL(QStringLiteral("%1:%2%3").arg(url.host()).arg(url.port()).arg(url.path()));
        rest.setApiKey(QStringLiteral("K"));
        rest.setSecretKey(QStringLiteral("S"));
        rest.setSignatureName(QStringLiteral("callSignature"));
        rest.setMaxNumberOfAttempts(1);
        rest.setTimeOut(5);
        const std::shared_ptr<QRXRESTResponse> response = rest.performGetCall(QStringLiteral("M"), {});
        return response && !response->error();
    }

    QRXLoopbackServer service{QRXLoopbackServer::Scheme::https};
    QRXLoopbackServer other{QRXLoopbackServer::Scheme::https};   // another port: another origin
    QTemporaryDir folder;
};

const Kind kAllKinds[] = {Kind::networkGet, Kind::networkPutBytes, Kind::streamedPut, Kind::restCall};

// Redirections: followed within the request's origin by the HTTP client, refused towards any other
// origin (another port, another host name for the same address, another scheme), and never guessed
// from an answer whose status line cannot be read. The signed REST calls follow none.
TEST_F(TransferRulesTest, RedirectsNeverLeaveTheRequestsOrigin)
{
    const std::vector<Case> cases{
        {"307ToSameOrigin", 307, Target::sameOrigin, {}, true},
        {"302ToAnotherPort", 302, Target::otherPort, {}, false},
        {"307ToAnotherPort", 307, Target::otherPort, {}, false},
        {"308ToAnotherPort", 308, Target::otherPort, {}, false},
        {"307ToAnotherHostNameForTheSameAddress", 307, Target::otherHostNameSameAddress, {}, false},
        {"302ToANonHTTPScheme", 302, Target::otherScheme, {}, false},
        {"UnreadableStatusLineWithLocation", 307, Target::otherPort, "HTTP/1.1 307x Temporary Redirect", false},
        {"UnreadableStatusLineToSameOrigin", 307, Target::sameOrigin, "HTTP/1.1 3070 Temporary Redirect", false},
    };
    for (const Case &c : cases) {
        for (const Kind kind : kAllKinds) {
            SCOPED_TRACE(std::string(c.name) + " / " + nameOf(kind));
            service.removeRoutes();
            service.clearRequests();
            other.clearRequests();
            const QUrl target = targetURL(c.target);
            const int status = c.status;
            const QByteArray statusLine = c.statusLine;
            service.setFallback([target, status, statusLine](const QRXLoopbackRequest &request) {
                if (request.path == QLatin1String("/here"))
                    return QRXLoopbackResponse::json(200, R"({"text":"here"})");
                QRXLoopbackResponse answer = QRXLoopbackResponse::withStatus(status, "moved");
                answer.header("Location", target.toEncoded());
                if (!statusLine.isEmpty())
                    answer.withStatusLine(statusLine);
                return answer;
            });

            const bool succeeded = send(kind, service.url(QStringLiteral("/start")));

            EXPECT_EQ(other.connectionCount(), 0) << "nothing may reach the other server";
            EXPECT_EQ(other.requestCount(), 0);
            const bool follows = c.followed && kind != Kind::restCall;
            // The network manager asks again, on a new connection, after an answer it could not
            // parse; that stays on the request's own origin.
            const bool askedAgain = !c.statusLine.isEmpty() && (kind == Kind::networkGet || kind == Kind::networkPutBytes);
            if (askedAgain)
                EXPECT_GE(service.requestCount(), 1);
            else
                EXPECT_EQ(service.requestCount(), follows ? 2 : 1);
            if (kind != Kind::restCall) {
                EXPECT_EQ(succeeded, follows);
            }
        }
    }
}

// The address rule: a request whose own URL is plain HTTP to a host that is not loopback is not
// sent at all, whatever would carry it (here a proxy, which is the other server). The signed REST
// calls speak HTTPS only.
TEST_F(TransferRulesTest, PlainHTTPToAnotherHostIsNeverSent)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), other.port()));
    for (const Kind kind : {Kind::networkGet, Kind::networkPutBytes, Kind::streamedPut}) {
        SCOPED_TRACE(nameOf(kind));
        other.clearRequests();
        EXPECT_FALSE(send(kind, QUrl(QStringLiteral("http://service.example/start"))));
        EXPECT_EQ(other.connectionCount(), 0);
    }
}

// FTP has no redirections, but its passive-mode reply names the address of the data connection:
// a server that names another one does not send the capture there; the data connection goes to
// the control connection's own address.
TEST(TransferRulesFTPTest, PassiveModeRepliesCannotSendTheDataElsewhere)
{
    // A port free on 127.0.0.1, where the server takes the data, and the other server on another
    // loopback address at the same port, which the reply names.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 dataPort = probe.serverPort();
    probe.close();
    QTcpServer other;
    if (!other.listen(QHostAddress(QStringLiteral("127.0.0.2")), dataPort))
        GTEST_SKIP() << "cannot listen on 127.0.0.2";
    int connections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&] {
        ++connections;
        delete other.nextPendingConnection();
    });

    QRXFTPTestServer::Options options;
    options.passiveAddress = QStringLiteral("127.0.0.2");
    options.passivePort = dataPort;
    QRXFTPTestServer server(options);
    ASSERT_TRUE(server.start()) << server.errorOutput().toStdString();

    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("capture.bin"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64 * 1024, 'c')) == 64 * 1024);
    file.close();

    struct Delegate : FTPDelegate
    {
        std::atomic<int> reports{0};
        std::atomic<bool> ok{false};
        void requestDidFinish(const FTPOutcome &outcome) override
        {
            ok = outcome.ok();
            ++reports;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    FTPManager manager(delegate);
    FTPServerPtr destination = FTPServer::serverWithDestination(server.destination(), QLatin1String(QRXFTPTestServer::writerName),
                                                                QLatin1String(QRXFTPTestServer::writerPassword));
    destination->setPort(server.port());
    QUrl target(QStringLiteral("ftp://127.0.0.1/capture.bin"));
    target.setPort(server.port());
    manager.uploadFile(QUrl::fromLocalFile(local), destination, target);
    ASSERT_TRUE(waitUntil([&] { return delegate->reports > 0; }, kWaitMs));

    EXPECT_EQ(connections, 0) << "the data connection went to the address the reply named";
    EXPECT_TRUE(delegate->ok) << server.errorOutput().toStdString();
    EXPECT_EQ(QFileInfo(QDir(server.root()).filePath(QStringLiteral("capture.bin"))).size(), 64 * 1024);
}

} // namespace
