/*
 * Runs streamed uploads of a real file against a loopback server, once to the end and once
 * cancelled midway. The fixture writes the file and builds the request; each test sets the
 * server's route, starts the task and waits for the completion to fill an optional. The route has
 * to be set before the task starts, since the request may arrive at once.
 */
#include "HTTPTestSupport.h"

#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>

#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>

#include <QFile>
#include <QTemporaryDir>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

class HTTPUploadTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // server and the file being there.
        ASSERT_TRUE(server.isListening() && folder.isValid());
        // The odd 7 bytes keep the size, 5242887, off any round buffer size, so the last piece
        // read is a short one.
        contents = QByteArray(5 * 1024 * 1024 + 7, 'u');
        path = folder.filePath(QStringLiteral("capture.mov"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    std::shared_ptr<HTTPServiceRequest> upload() const
    {
        auto request = std::make_shared<HTTPServiceRequest>();
        request->verb = HTTPMethod::POST;
        request->url = server.url(QStringLiteral("/upload"));
        // The frame adds 8 bytes on each side of the file, so the server should receive 5242903
        // bytes in all.
        request->content = RequestBody::framedFile("--head--", path, "--tail--");
        request->upload = true;
        return request;
    }

    QRXLoopbackServer server;
    QTemporaryDir folder;
    QString path;
    QByteArray contents;
};

// The framed body arrives whole; the answer (an error status included) comes with its body, and
// the upload then counts as complete.
TEST_F(HTTPUploadTaskTest, StreamsTheFramedFileAndEndsComplete)
{
    for (const int status : {200, 409}) {
        SCOPED_TRACE(status);
        // The server is shared by both passes; without this the second would count two requests
        // and compare the first one's body.
        server.clearRequests();
        server.route("POST", QStringLiteral("/upload"), QRXLoopbackResponse::json(status, R"({"ok":true})"));
        std::optional<HTTPResult<HTTPRawResponse>> result;
        // The callback writes to result by reference, which is why result is declared before the
        // task and outlives it.
        const auto task = HTTPUploadTask::start(upload(), [&](HTTPResult<HTTPRawResponse> r) { result = std::move(r); });
        // Only a lower bound holds here, because how far the transfer has got at this moment
        // depends on timing.
        EXPECT_GE(task->fractionCompleted(), 0.0);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
        // A 409 is still ok(): in this raw result an error status is an answer, not a failure.
        ASSERT_TRUE(result->ok()) << ::testing::PrintToString(*result);
        EXPECT_EQ(result->value().response->statusCode(), status);
        EXPECT_EQ(task->fractionCompleted(), 1.0);
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().body, "--head--" + contents + "--tail--");
    }
}

// A cancelled upload ends with the transport's cancellation and is not complete.
TEST_F(HTTPUploadTaskTest, CancelStopsTheTransfer)
{
    server.route("POST", QStringLiteral("/upload"), QRXLoopbackResponse::stall());
    std::optional<HTTPResult<HTTPRawResponse>> result;
    const auto task = HTTPUploadTask::start(upload(), [&](HTTPResult<HTTPRawResponse> r) { result = std::move(r); });
    // Cancelling only after the server has recorded the request makes sure a transfer under way is
    // stopped, not one that never began.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, 10000));
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    ASSERT_FALSE(result->ok());
    ASSERT_NE(result->error().transportError(), nullptr);
    EXPECT_EQ(result->error().transportError()->code(), URLErrorCancelled);
    EXPECT_LT(task->fractionCompleted(), 1.0);
    // Lets go of the connection the stalled route was still holding.
    server.dropStalled();
}

} // namespace
