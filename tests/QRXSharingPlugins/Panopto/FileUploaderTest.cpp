/*
 * Runs a real FileUploader over HTTP against a loopback store and checks both what it sends and
 * what it reports. A test writes its input with makeFile and passes it to run, which blocks until
 * the completion callback fires; the recorded requests and the stored bytes are then compared with
 * the input. Failure cases replace a single store route before the run. The request record belongs
 * to the server and spans runs, so a count taken after several runs needs clearRequests in
 * between.
 */
#include "PanoptoFakeSite.h"
#include "PanoptoTestSupport.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharingPlugins/Panopto/FileUploader.h>

#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// The part checks adapt to this value, but the progress test needs it to be at least 3,000,000 and
// below 6,000,000 bytes, so that its video takes two parts.
constexpr qint64 kPart = FileUploader::chunkSize;

class FileUploaderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening() && dir.isValid()); }

    // The letters start at an offset given by the name's length, so ucs.xml (7 characters) begins
    // with h. A size of 0 still creates the file, empty. The QFile closes on return, which puts
    // the bytes on disk before the caller uses the URL.
    QUrl makeFile(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char('a' + (i + name.size()) % 26);
        // The last round writes only the rest: 700 bytes take one short write, 1,048,577 bytes one
        // full block and then 1 byte.
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block.constData(), qMin<qint64>(block.size(), size - written));
        return QUrl::fromLocalFile(path);
    }

    // Returns nullopt for success. Without a target the upload goes to the fake store. The
    // progress list is not emptied here, so it gathers the reports of every run in a test.
    std::optional<PanoptoFailure> run(const FileUploader::Files &files, std::optional<QString> target = std::nullopt)
    {
        auto uploader = std::make_shared<FileUploader>(client, target.value_or(server.url(QStringLiteral("/store/up")).toString()),
                                                       QStringLiteral("upload-1"), makeAccount(server.baseURL()),
                                                       [this](double f) { progress << f; });
        int calls = 0;
        std::optional<PanoptoFailure> result;
        uploader->upload(files, [&](std::optional<PanoptoFailure> failure) {
            ++calls;
            result = failure;
        });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 20000));
        // Lets a second report that is already queued arrive before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return result;
    }

    QList<QRXLoopbackRequest> requestsFor(const QString &name) const
    {
        QList<QRXLoopbackRequest> list;
        for (const QRXLoopbackRequest &request : server.requests()) {
            if (request.path == QStringLiteral("/store/up/") + name)
                list << request;
        }
        return list;
    }

    QRXLoopbackServer server;
    // Members are built in declaration order and this one registers its routes on server, so
    // server has to stay above it.
    PanoptoFakeSite site{server};
    std::shared_ptr<HTTPClient> client = std::make_shared<HTTPClient>();
    QTemporaryDir dir;
    QList<double> progress;
};

TEST_F(FileUploaderTest, PartsFollowTheFileSize)
{
    struct Case { qint64 size; qint64 parts; };
    // The sizes sit at the edges: exactly kPart bytes must not cause an empty second part, and an
    // empty file gets no part at all.
    for (const Case &c : {Case{0, 0}, Case{700, 1}, Case{kPart, 1}, Case{kPart + 1, 2}}) {
        SCOPED_TRACE(c.size);
        server.clearRequests();
        // Each size gets its own name because the fake store appends to an object that already
        // exists, and nothing empties it between the cases.
        const QString name = QStringLiteral("f%1.mp4").arg(c.size);
        const QUrl file = makeFile(name, c.size);
        EXPECT_FALSE(run({{file, ContentType::mp4}}).has_value());
        const QList<QRXLoopbackRequest> requests = requestsFor(name);
        // A create and a complete request surround the parts: 2 requests for the empty file, 4 for
        // kPart + 1 bytes.
        ASSERT_EQ(requests.size(), c.parts + 2);
        EXPECT_EQ(requests.first().method, "POST");
        EXPECT_TRUE(requests.first().query.hasQueryItem(QStringLiteral("uploads")));
        EXPECT_EQ(requests.first().header("Content-Type"), "video/mp4");
        for (qint64 n = 1; n <= c.parts; ++n) {
            const QRXLoopbackRequest &part = requests.at(n);
            EXPECT_EQ(part.method, "PUT");
            EXPECT_EQ(part.query.queryItemValue(QStringLiteral("partNumber")), QString::number(n));
            EXPECT_EQ(part.query.queryItemValue(QStringLiteral("uploadId")), QStringLiteral("id-1"));
            EXPECT_EQ(part.header("Content-Type"), "text/plain");
            // With kPart + 1 bytes, part 1 carries kPart bytes and part 2 carries the remaining 1.
            EXPECT_EQ(part.bodySize, qMin(kPart, c.size - (n - 1) * kPart));
            EXPECT_FALSE(part.hasHeader("Authorization"));
        }
        QString expected = QStringLiteral("<CompleteMultipartUpload>\n");
        // The ETag is echoed with the quotes the store sent. For the empty file no Part element is
        // added and just the two line breaks stand between the tags.
        for (qint64 n = 1; n <= c.parts; ++n)
            expected += QStringLiteral("<Part><Etag>\"etag-%1\"</Etag><PartNumber>%1</PartNumber></Part>").arg(n);
        expected += QStringLiteral("\n</CompleteMultipartUpload>");
        EXPECT_EQ(QString::fromUtf8(requests.last().body), expected);
        EXPECT_EQ(requests.last().query.queryItemValue(QStringLiteral("uploadId")), QStringLiteral("id-1"));
        QFile original(file.toLocalFile());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(site.objects().value(name), original.readAll());
    }
}

TEST_F(FileUploaderTest, ProgressIsTheShareOfAllFilesBytes)
{
    const QUrl manifest = makeFile(QStringLiteral("ucs.xml"), 1000);
    const QUrl video = makeFile(QStringLiteral("v.mp4"), 6000000);
    EXPECT_FALSE(run({{manifest, ContentType::xml}, {video, ContentType::mp4}}).has_value());
    // There is one report per stored part and none for create or complete requests: 1 for the
    // manifest, 2 for the video.
    ASSERT_EQ(progress.size(), 3);
    EXPECT_DOUBLE_EQ(progress[0], 1000.0 / 6001000.0);
    EXPECT_DOUBLE_EQ(progress[1], (1000.0 + kPart) / 6001000.0);
    EXPECT_DOUBLE_EQ(progress[2], 1.0);
    EXPECT_EQ(requestsFor(QStringLiteral("ucs.xml")).first().header("Content-Type"), "text/xml");
}

TEST_F(FileUploaderTest, FailuresEndTheUploadAtOnce)
{
    const QUrl first = makeFile(QStringLiteral("a.xml"), 10);
    const QUrl second = makeFile(QStringLiteral("b.mp4"), 10);
    struct Case
    {
        const char *name;
        QByteArray method;
        QRXLoopbackServer::Handler handler;
        PanoptoFailure failure;
    };
    const Case cases[] = {
        {"create answers an error document", "POST",
         [](const QRXLoopbackRequest &) { return QRXLoopbackResponse::withStatus(403, "<Error><Code>AccessDenied</Code></Error>"); },
         PanoptoError::uploadFailed},
        {"create answers no XML", "POST",
         [](const QRXLoopbackRequest &) { return QRXLoopbackResponse::withStatus(200, "nope"); }, PanoptoError::uploadFailed},
        {"part without ETag", "PUT", [](const QRXLoopbackRequest &) { return QRXLoopbackResponse::withStatus(200); },
         RequestError::headersDecodingError},
        {"part refused", "PUT", [](const QRXLoopbackRequest &) { return QRXLoopbackResponse::withStatus(500); },
         HTTPResponseError(500)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registers the working routes again, since removeRoutes at the end of the previous round
        // dropped them. The failing route has to be added after this.
        PanoptoFakeSite fresh(server);
        server.clearRequests();
        // The second file fails; the first stays stored.
        server.route(c.method, QStringLiteral("/store/up/b.mp4"), c.handler);
        EXPECT_EQ(run({{first, ContentType::xml}, {second, ContentType::mp4}}), c.failure);
        EXPECT_EQ(requestsFor(QStringLiteral("a.xml")).size(), 3);
        const QList<QRXLoopbackRequest> failed = requestsFor(QStringLiteral("b.mp4"));
        ASSERT_FALSE(failed.isEmpty());
        // A refused create leaves 1 request; a refused part leaves 2, the create and the part.
        EXPECT_EQ(failed.size(), c.method == "POST" ? 1 : 2);   // no complete request after a failed part
        server.removeRoutes();
    }
    EXPECT_EQ(run({{QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mp4"))), ContentType::mp4}}),
              PanoptoFailure(PanoptoError::uploadFailed));
}

// The upload target is an address the service handed out: it keeps the address rule, and a
// redirect from it to another origin is not followed, so nothing of the upload (nor any
// credential) reaches a second site.
TEST_F(FileUploaderTest, TheUploadTargetKeepsTheAddressRule)
{
    QRXLoopbackServer other;   // another port: another origin
    ASSERT_TRUE(other.isListening());
    // Answers everything with success, so a followed redirect would be recorded here instead of
    // failing unnoticed.
    other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::withStatus(200); });
    const QUrl file = makeFile(QStringLiteral("clip.mp4"), 700);

    server.clearRequests();
    EXPECT_TRUE(run({{file, ContentType::mp4}}, QStringLiteral("http://store.example/up")).has_value());
    EXPECT_EQ(server.requestCount(), 0);

    const QByteArray elsewhere = other.url(QStringLiteral("/stolen")).toEncoded();
    // Status 307 keeps method and body, so a client that followed it would send the file's bytes
    // to the other server.
    server.route("PUT", QStringLiteral("/store/up/clip.mp4"), QRXLoopbackResponse::withStatus(307).header("Location", elsewhere));
    EXPECT_TRUE(run({{file, ContentType::mp4}}).has_value());
    EXPECT_EQ(other.requestCount(), 0);
}

} // namespace
