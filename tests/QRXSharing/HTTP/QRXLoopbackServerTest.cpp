// The loopback server against an independent client, curl, run as a blocking process on the test's
// thread: the server answers from its own thread meanwhile.

#include <tests/support/QRXLoopbackServer.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx::test;
using namespace std::chrono_literals;

namespace {

struct CurlRun
{
    // Stays -1 when curl did not start or did not finish in time; curl's own exit codes are never
    // negative.
    int exitCode = -1;
    QByteArray output;
};

CurlRun curl(const QStringList &arguments)
{
    QProcess process;
    // Silent mode drops the progress meter but keeps error messages, which go to standard error
    // and so stay out of output. curl's own limit of 20 seconds is shorter than the 30 second wait
    // below, so a hung transfer normally ends with curl's exit code instead of -1.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                      QStringLiteral("20")} + arguments);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

class QRXLoopbackServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        payload.resize(3 * 1024 * 1024 + 5);
        // The fixed seed gives the same words on each run. The count is in 32-bit words: 3145733 /
        // 4 is 786433, which covers 3145732 bytes and leaves out the last one. The tests compare
        // against payload itself, so that byte's value does not matter.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
        path = dir.filePath(QStringLiteral("payload.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(payload);
    }

    QRXLoopbackServer server;
    QTemporaryDir dir;
    QString path;
    QByteArray payload;
};

TEST_F(QRXLoopbackServerTest, ReceivesBodiesInEveryFraming)
{
    // The handler answers with the size it counted, so curl's output shows what the server
    // received, independently of the recorded body. The pattern also matches deeper paths such as
    // /files/a/b.bin.
    server.route("PUT", QStringLiteral("/files/*"), [](const QRXLoopbackRequest &request) {
        return QRXLoopbackResponse::withStatus(201, QByteArray::number(request.bodySize));
    });
    server.route("POST", QStringLiteral("/chunked"), [](const QRXLoopbackRequest &request) {
        return QRXLoopbackResponse::withStatus(200, QByteArray::number(request.bodySize));
    });

    // curl -T sends "Expect: 100-continue" for a file this size.
    const CurlRun put = curl({QStringLiteral("-T"), path, server.url(QStringLiteral("/files/a/b.bin")).toString(QUrl::FullyEncoded)});
    ASSERT_EQ(put.exitCode, 0);
    EXPECT_EQ(put.output, QByteArray::number(payload.size()));

    // The header makes curl send chunks without a Content-Length, so the server must find the end
    // of the body from the chunks. The binary option matters too: plain -d would strip line breaks
    // from the random bytes.
    const CurlRun chunked = curl({QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                                  QStringLiteral("--data-binary"), QLatin1Char('@') + path,
                                  server.url(QStringLiteral("/chunked")).toString(QUrl::FullyEncoded)});
    ASSERT_EQ(chunked.exitCode, 0);
    EXPECT_EQ(chunked.output, QByteArray::number(payload.size()));

    // The two curl runs were strictly one after the other, so the index tells which request is
    // which.
    const QList<QRXLoopbackRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, QLatin1String("/files/a/b.bin"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3 MB.
    EXPECT_TRUE(requests[0].body == payload) << "PUT body differs";
    EXPECT_TRUE(requests[1].body == payload) << "chunked body differs";

    // Beyond the record limit, bytes are counted only.
    server.setBodyRecordLimit(1000);
    ASSERT_EQ(curl({QStringLiteral("-T"), path, server.url(QStringLiteral("/files/c")).toString(QUrl::FullyEncoded)}).exitCode, 0);
    // The size is still the full 3145733 while the recorded body stops at 1000 bytes, so code that
    // needs the true length must read bodySize.
    EXPECT_EQ(server.requests().last().bodySize, payload.size());
    EXPECT_EQ(server.requests().last().body, payload.left(1000));
}

TEST_F(QRXLoopbackServerTest, RoutesRecordsAndKeepsConnectionsAlive)
{
    // The delay holds back the first answer of the run; the joined output below shows that the
    // order is kept all the same.
    server.route("GET", QStringLiteral("/a"), QRXLoopbackResponse::withStatus(200, "A").after(100ms));
    server.route("GET", QStringLiteral("/a/*"), QRXLoopbackResponse::withStatus(200, "below A"));
    // Answers whatever matches no route and echoes the method and path, so the output proves which
    // request got here.
    server.setFallback([](const QRXLoopbackRequest &request) {
        return QRXLoopbackResponse::withStatus(418, request.method + ' ' + request.path.toUtf8());
    });

    // One curl run, one connection, three requests.
    const CurlRun run = curl({server.url(QStringLiteral("/a?x=1&y=two%20words")).toString(QUrl::FullyEncoded),
                              server.url(QStringLiteral("/a/deep/er")).toString(QUrl::FullyEncoded),
                              server.url(QStringLiteral("/elsewhere")).toString(QUrl::FullyEncoded), QStringLiteral("-H"),
                              QStringLiteral("X-Test: yes")});
    ASSERT_EQ(run.exitCode, 0);
    // curl writes the three bodies without separators: "A", "below A" and "GET /elsewhere". The
    // query is not part of route matching, or /a?x=1 would have reached the fallback. A 418 leaves
    // the exit code at 0 because curl was not told to fail on error statuses.
    EXPECT_EQ(run.output, QByteArrayLiteral("Abelow AGET /elsewhere"));

    const QList<QRXLoopbackRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("y"), QUrl::FullyDecoded), QLatin1String("two words"));
    // Sent as X-Test and looked up in lower case: header names are matched without regard to case.
    EXPECT_EQ(requests[0].header("x-test"), QByteArrayLiteral("yes"));
    EXPECT_FALSE(requests[0].secure);

    // HEAD gets the fields without the body.
    const CurlRun head = curl({QStringLiteral("-I"), server.url(QStringLiteral("/a")).toString(QUrl::FullyEncoded)});
    ASSERT_EQ(head.exitCode, 0);
    // The route for /a is for GET alone, so a HEAD request falls through to the fallback. Its body
    // would be "HEAD /a", 7 bytes, and that length is announced although no body follows.
    EXPECT_TRUE(head.output.startsWith("HTTP/1.1 418")) << head.output.toStdString();
    EXPECT_TRUE(head.output.contains("Content-Length: 7")) << head.output.toStdString();
}

TEST_F(QRXLoopbackServerTest, DropsAndStalls)
{
    server.route("GET", QStringLiteral("/drop"), QRXLoopbackResponse::drop().after(50ms));
    server.route("GET", QStringLiteral("/stall"), QRXLoopbackResponse::stall());

    EXPECT_EQ(curl({server.url(QStringLiteral("/drop")).toString(QUrl::FullyEncoded)}).exitCode, 52);   // empty reply

    // Started by hand because the curl helper blocks until the process ends, and this one ends
    // only after dropStalled is called below.
    QProcess stalled;
    stalled.start(QStringLiteral("curl"), {QStringLiteral("-sS"), server.url(QStringLiteral("/stall")).toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(stalled.waitForStarted());
    // Polls for up to 200 times 10 ms, about two seconds. The count to reach is 2, since the
    // dropped request was recorded too.
    for (int i = 0; i < 200 && server.requestCount() < 2; ++i)
        QThread::msleep(10);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(stalled.waitForFinished(200));   // still waiting for an answer
    // Closes the waiting connection without an answer, so curl ends with the same code as for the
    // dropped request.
    server.dropStalled();
    ASSERT_TRUE(stalled.waitForFinished(5000));
    EXPECT_EQ(stalled.exitCode(), 52);
}

} // namespace
