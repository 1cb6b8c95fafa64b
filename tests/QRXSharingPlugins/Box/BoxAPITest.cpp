/*
 * Drives the Box calls against a loopback HTTP server and checks both ends: what the callback
 * receives and what the server recorded. A network test sets a route with a canned reply, makes
 * the call, waits for its callback and then reads the recorded requests; tables that count
 * requests clear them before each row. Upload results are reduced to an UploadOutcome, which keeps
 * success, failure with or without an error object, and cancellation apart. The helpers for names,
 * types, bodies and forms are compared directly, and the upload test uses the body helper to work
 * out the bytes it expects.
 */
#include "BoxTestFixture.h"

#include <QRXSharingPlugins/Box/BoxAPI.h>
#include <QRXSharingPlugins/Box/BoxJSON.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qrx;
using namespace qrx::test;

namespace {

// What an upload's callback reported, in a form that can be read after the callback has returned.
// While done is false nothing has arrived, and the other members hold only their defaults.
struct UploadOutcome
{
    bool done = false;
    bool success = false;
    bool cancelled = false;
    std::optional<QRXError> error;
    std::optional<QString> link;
};

// Reads the value only on success and the error only on failure. A failure may come without an
// error object, so an empty error together with success false is a valid outcome and not a
// cancellation; that has its own flag.
UploadOutcome outcomeOf(const BoxAPI::UploadResult &result)
{
    return {true, result.ok(), result.cancelled(), result.failed() ? result.error() : std::nullopt,
            result.ok() ? std::optional<QString>(result.value()) : std::nullopt};
}

// Adds a directory for capture files, and upload helpers, to the fixture that provides the server.
class BoxAPITest : public BoxServiceTest
{
protected:
    QUrl writeCapture(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    // Runs one upload to its end and returns what was reported. The returned task is not kept, so
    // an upload has to run on without its caller holding it.
    UploadOutcome upload(const QUrl &file, const std::optional<QString> &name, const QString &folder = QStringLiteral("0"))
    {
        // Shared with the callback, because the wait may give up after ten seconds and this
        // function return. A callback arriving later then still writes to living memory, which a
        // captured local would not give it.
        auto outcome = std::make_shared<UploadOutcome>();
        BoxAPI::upload(file, name, folder, QStringLiteral("tok"),
                       [outcome](BoxAPI::UploadResult result) { *outcome = outcomeOf(result); });
        EXPECT_TRUE(waitUntil([outcome] { return outcome->done; }, 10000));
        return *outcome;
    }

    // Sets the answer to the upload request. Tables call it again for each row, so a new reply has
    // to take the place of the earlier one.
    void uploadReply(QRXLoopbackResponse response)
    {
        server.route("POST", QStringLiteral("/api/2.0/files/content"), std::move(response));
    }

    QTemporaryDir dir;
};

TEST(BoxUploadName, KeepsOrCompletesTheExtension)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/captures/Capture 1.png"));
    struct Case
    {
        std::optional<QString> given;
        QString sent;
    };
    const Case cases[] = {
        {QStringLiteral("Capture 1"), QStringLiteral("Capture 1.png")},
        {QStringLiteral("photo.png"), QStringLiteral("photo.png")},
        {QStringLiteral("photo.PNG"), QStringLiteral("photo.PNG.png")},
        {QStringLiteral("My photo.png"), QStringLiteral("My photo.png.png")},
        {QStringLiteral("report"), QStringLiteral("report.png")},
        {std::nullopt, QStringLiteral("Capture 1.png")},
        {QString(), QStringLiteral(".png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.given.value_or(QStringLiteral("<none>"))));
        EXPECT_EQ(BoxAPI::uploadName(file, c.given), c.sent);
    }
    // Maps the suffix to a uniform type identifier. One that is not known falls back to
    // public.png, as the second line shows.
    EXPECT_EQ(BoxAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a.mp4"))), QStringLiteral("public.mpeg-4"));
    EXPECT_EQ(BoxAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a.unknown"))), QStringLiteral("public.png"));
    EXPECT_EQ(BoxAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a.jpeg"))), QStringLiteral("public.jpeg"));
    EXPECT_EQ(BoxAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a.mov"))), QStringLiteral("com.apple.quicktime-movie"));
    EXPECT_EQ(BoxAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a.zip"))), QStringLiteral("public.zip-archive"));
}

// The body comes in two pieces so that the file's bytes can be streamed between them. The head
// ends with the blank line that closes the part's headers, and the tail begins with the line break
// that ends the file's data, so neither may gain or lose a CRLF.
TEST(BoxMultipartBody, HasTheFilePartThenTheAttributesPart)
{
    const auto [head, tail] = BoxAPI::requestBodyParts(QStringLiteral("B"), QStringLiteral("a.png"),
                                                       QStringLiteral("public.png"), QStringLiteral("0"));
    EXPECT_EQ(head + "abc" + tail,
              QByteArray("--B\r\n"
                         "Content-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                         "Content-Type: public.png\r\n"
                         "\r\n"
                         "abc"
                         "\r\n"
                         "--B\r\n"
                         "Content-Disposition: form-data; name=\"attributes\"\r\n"
                         "Content-Type: application/json\r\n"
                         "\r\n"
                         "{\"name\" : \"a.png\", \"parent\" : {\"id\" : \"0\"}}\r\n"
                         "--B--\r\n"));

    // Quotes and line breaks cannot leave the header parameter or the JSON string.
    const QString name = QStringLiteral("say \"hi\"\r\nX: 1.png");
    const auto [quotedHead, quotedTail] = BoxAPI::requestBodyParts(QStringLiteral("B"), name, QStringLiteral("public.png"),
                                                                   QStringLiteral("0"));
    // In the header parameter a quote becomes %22, a carriage return %0D and a line feed %0A, so
    // the whole name stays inside one quoted value on one line.
    EXPECT_TRUE(quotedHead.contains("filename=\"say %22hi%22%0D%0AX: 1.png\"\r\n"));
    // Cuts out the JSON, from the first brace up to the line break before the closing boundary. It
    // is parsed instead of compared as text: what counts is that the name comes back unchanged,
    // with its quotes and its line break.
    const qsizetype start = quotedTail.indexOf('{');
    const QByteArray attributes = quotedTail.mid(start, quotedTail.indexOf("\r\n--B--") - start);
    const std::optional<QVariantMap> parsed = box::convertToDictionary(QString::fromUtf8(attributes));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value(QStringLiteral("name")), QVariant(name));
}

// The pairs are written in the order of their keys, so code comes before grant_type although it
// was given second. In the value, space, slash and underscore are encoded, while ç counts as a
// letter and is sent as its two UTF-8 bytes. The underscore in the key grant_type stays as it is.
TEST(BoxTokenForm, EncodesEverythingButLettersAndDigits)
{
    const QByteArray form = BoxAPI::processBodyParams({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                       {QStringLiteral("code"), QStringLiteral("a b/ç_1")}});
    EXPECT_EQ(form, QByteArray("code=a%20b%2F\xc3\xa7%5F1&grant_type=authorization_code"));
}

TEST_F(BoxAPITest, UploadStreamsTheFileAndOpensASharedLink)
{
    // The id in this reply decides the address of the second request: 42 leads to the PUT on
    // /2.0/files/42, which asks for the shared link.
    uploadReply(json(R"({"total_count":1,"entries":[{"type":"file","id":"42","name":"shot.png"}]})"));
    server.route("PUT", QStringLiteral("/2.0/files/42"), json(R"({"shared_link":{"url":"https://box.example/s/xyz"}})"));
    // 3 * 1048576 + 17 = 3145745 bytes, large enough that the body is not handled in one small
    // write, and not a multiple of a usual buffer size, so a lost last piece would show.
    QByteArray bytes(3 * 1024 * 1024 + 17, 'q');
    const QUrl file = writeCapture(QStringLiteral("shot.png"), bytes);

    const UploadOutcome outcome = upload(file, QStringLiteral("Report"), QStringLiteral("9"));
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.link, QStringLiteral("https://box.example/s/xyz"));

    const QList<QRXLoopbackRequest> uploads = requestsTo("POST", QStringLiteral("/api/2.0/files/content"));
    ASSERT_EQ(uploads.size(), 1);
    const QRXLoopbackRequest &sent = uploads.first();
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer tok"));
    const QByteArray contentType = sent.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The boundary is chosen anew by the upload, so it is read from the header and the expected
    // body is built around it. The name passed in was Report; the part must carry Report.png.
    const QString boundary = QString::fromUtf8(contentType.mid(contentType.indexOf('=') + 1));
    EXPECT_EQ(boundary.size(), 36);
    const auto [head, tail] = BoxAPI::requestBodyParts(boundary, QStringLiteral("Report.png"), QStringLiteral("public.png"),
                                                       QStringLiteral("9"));
    // The length has to count the head, the file and the tail in bytes, and must be known before
    // the file has been streamed.
    EXPECT_EQ(sent.header("Content-Length").toLongLong(), head.size() + bytes.size() + tail.size());
    EXPECT_EQ(sent.body, head + bytes + tail);

    const QList<QRXLoopbackRequest> links = requestsTo("PUT", QStringLiteral("/2.0/files/42"));
    ASSERT_EQ(links.size(), 1);
    // The link request asks for the shared_link field alone, and its body sets the access to open.
    // It carries the same token as the upload.
    EXPECT_EQ(links.first().query.toString(), QStringLiteral("fields=shared_link"));
    EXPECT_EQ(links.first().body, QByteArray("{\"shared_link\": {\"access\": \"open\"}}"));
    EXPECT_EQ(links.first().header("Authorization"), QByteArray("Bearer tok"));
}

// Each row pairs a reply with the error the user gets. A status in the JSON becomes the code;
// without one, as for the 502 page and the dropped connection, the code is 400 with the default
// reason. For a name in use and for status 404 a fixed text replaces the service's message, while
// the 403 row passes the message on.
TEST_F(BoxAPITest, UploadFailuresCarryTheServicesReason)
{
    struct Case
    {
        const char *name;
        QRXLoopbackResponse reply;
        std::optional<qint64> code;   // none: failure without an error object
        QString reason;
        // Zero in every row: a failed upload must not go on to ask for a shared link.
        int linkRequests;
    };
    const QString defaultReason = QStringLiteral("An error occurred while uploading to Box.");
    const Case cases[] = {
        {"a name in use", QRXLoopbackResponse::json(409, QByteArray(R"({"type":"error","status":409,"code":"item_name_in_use","message":"x"})")),
         409, QStringLiteral("Item with the same name already exists"), 0},
        {"a refusal with a message", QRXLoopbackResponse::json(403, QByteArray(R"({"type":"error","status":403,"message":"No access"})")),
         403, QStringLiteral("No access"), 0},
        {"a missing folder", QRXLoopbackResponse::json(404, QByteArray(R"({"type":"error","status":404,"message":"gone"})")), 404,
         QStringLiteral("The folder does not exist or you do not have permission to access it. Please select another folder."), 0},
        {"an error without a status", QRXLoopbackResponse::json(400, QByteArray(R"({"type":"error"})")), 400, defaultReason, 0},
        {"a reply that is not JSON", QRXLoopbackResponse::withStatus(502, "Bad gateway"), 400, defaultReason, 0},
        {"a dropped connection", QRXLoopbackResponse::drop(), 400, defaultReason, 0},
        {"no uploaded file in the reply", json(R"({"entries":[]})"), std::nullopt, QString(), 0},
        {"an entry without a string id", json(R"({"entries":[{"id":42}]})"), std::nullopt, QString(), 0},
    };
    const QUrl file = writeCapture(QStringLiteral("shot.png"), "abc");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counting starts afresh for each row, so the PUT requests below belong to this row alone.
        server.clearRequests();
        uploadReply(c.reply);
        const UploadOutcome outcome = upload(file, std::nullopt);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_FALSE(outcome.link);
        // Must be an ASSERT: the checks below dereference the error whenever the row has a code.
        // The last two rows succeed as HTTP requests but contain no usable file id, and end as a
        // failure without an error object.
        ASSERT_EQ(outcome.error.has_value(), c.code.has_value());
        if (c.code) {
            EXPECT_EQ(outcome.error->domain(), QStringLiteral("com.velmarine.shareplugin.Box"));
            EXPECT_EQ(outcome.error->code(), *c.code);
            EXPECT_EQ(outcome.error->localizedDescription(), QStringLiteral("Unable to share to Box"));
            EXPECT_EQ(outcome.error->localizedFailureReason(), c.reason);
        }
        int puts = 0;
        // The comparison yields 0 or 1, so the sum is the number of PUT requests.
        for (const QRXLoopbackRequest &request : server.requests())
            puts += request.method == "PUT";
        EXPECT_EQ(puts, c.linkRequests);
    }
}

// Here the callback runs inside the call to upload, before it returns. That is why a local
// captured by reference is enough and why nothing waits.
TEST_F(BoxAPITest, AnUnreadableFileFailsAtOnce)
{
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));   // would block a plain open
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &path : {dir.filePath(QStringLiteral("missing.png")), pipe}) {
        SCOPED_TRACE(path.toStdString());
        bool done = false;
        const auto task = BoxAPI::upload(QUrl::fromLocalFile(path), std::nullopt, QStringLiteral("0"), QStringLiteral("tok"),
                                         [&done](BoxAPI::UploadResult result) {
                                             // Set only for a failure without an error object;
                                             // another kind of result leaves it false and fails
                                             // the row.
                                             done = result.failed() && !result.error();
                                         });
        // No transfer was started, so there is no task to hand out, and callers have to expect
        // null.
        EXPECT_FALSE(task);
        EXPECT_TRUE(done);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BoxAPITest, ACancelledUploadEndsAsCancelled)
{
    // The server takes the request but does not answer, so the upload cannot finish before it is
    // cancelled.
    uploadReply(QRXLoopbackResponse::stall());
    const QUrl file = writeCapture(QStringLiteral("shot.png"), "abc");
    auto outcome = std::make_shared<UploadOutcome>();
    const auto task = BoxAPI::upload(file, std::nullopt, QStringLiteral("0"), QStringLiteral("tok"),
                                     [outcome](BoxAPI::UploadResult result) { *outcome = outcomeOf(result); });
    ASSERT_TRUE(task);
    // Waits until the request has arrived, so that the cancellation hits a running transfer and
    // not one that has yet to start.
    ASSERT_TRUE(waitUntil([this] { return server.requestCount() == 1; }));
    task->cancel();
    // The callback has to come for a cancelled upload as well; otherwise a caller waiting for the
    // end would wait for ever.
    ASSERT_TRUE(waitUntil([outcome] { return outcome->done; }));
    EXPECT_FALSE(outcome->success);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_FALSE(outcome->error) << "a cancellation is no failure";
    EXPECT_FALSE(outcome->link);
}

// A folder is described as name:id, for example B:2. The two irregular replies differ: a folder
// without a name ends the list but keeps those before it, so A stays and C is lost, while an entry
// that is not an object empties the whole list, A included.
TEST_F(BoxAPITest, FolderListingsKeepFoldersOnly)
{
    struct Case
    {
        const char *name;
        const char *reply;
        QStringList folders;
    };
    const Case cases[] = {
        {"files are skipped",
         R"({"entries":[{"type":"file","id":"1","name":"a"},{"type":"folder","id":"2","name":"B"},{"type":"file","id":"3","name":"c"}]})",
         {QStringLiteral("B:2")}},
        {"a folder without a name ends the list",
         R"({"entries":[{"type":"folder","id":"1","name":"A"},{"type":"folder","id":"2"},{"type":"folder","id":"3","name":"C"}]})",
         {QStringLiteral("A:1")}},
        {"no entries", R"({"type":"error","status":401})", {}},
        {"entries that are not objects", R"({"entries":[{"type":"folder","id":"1","name":"A"}, 5]})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", QStringLiteral("/2.0/folders/5/items"), json(c.reply));
        // Optional, so that an answer with no folders can be told from no answer yet; the wait
        // ends on the former.
        std::optional<QStringList> got;
        BoxAPI::getFolderItems(QStringLiteral("5"), QStringLiteral("tok"), [&got](QList<BoxFolderInfoPtr> folders) {
            got = QStringList();
            for (const BoxFolderInfoPtr &folder : folders)
                got->append(folder->description());
        });
        ASSERT_TRUE(waitUntil([&got] { return got.has_value(); }));
        EXPECT_EQ(*got, c.folders);
    }
    // Taken from the last row's request: it asks for the first hundred entries, from offset 0.
    const QRXLoopbackRequest last = server.requests().last();
    EXPECT_EQ(last.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(last.query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_FALSE(last.query.hasQueryItem(QStringLiteral("token"))) << "the token never goes into an address";
}

// The folder with id 0 is shown as Box, whatever the service calls it; here the reply says All
// Files. Folder 13 names no parent and gets the root as well, while another parent keeps its own
// name, as in A:11.
TEST_F(BoxAPITest, FolderParentsNameTheRootBox)
{
    server.route("GET", QStringLiteral("/2.0/folders/11"), json(R"({"id":"11","parent":{"id":"0","name":"All Files"}})"));
    server.route("GET", QStringLiteral("/2.0/folders/12"), json(R"({"id":"12","parent":{"id":"11","name":"A"}})"));
    server.route("GET", QStringLiteral("/2.0/folders/13"), json(R"({"id":"13"})"));
    struct Case
    {
        const char *id;
        QString parent;
    };
    const Case cases[] = {{"11", QStringLiteral("Box:0")}, {"12", QStringLiteral("A:11")}, {"13", QStringLiteral("Box:0")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int calls = 0;
        QString got;
        BoxAPI::getFolderParent(QLatin1String(c.id), QStringLiteral("tok"), [&](BoxFolderInfoPtr folder) {
            ++calls;
            got = folder->description();
        });
        ASSERT_TRUE(waitUntil([&calls] { return calls > 0; }));
        // The wait above ends with the first callback. This pause gives a wrong second one the
        // time to arrive before the calls are counted.
        QTest::qWait(20);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.parent);
    }
    server.clearRequests();
    QString root;
    // The root has no parent to ask for, so it answers for itself within the call: no wait
    // follows, and the server must see no request.
    BoxAPI::getFolderParent(QStringLiteral("0"), QStringLiteral("tok"), [&root](BoxFolderInfoPtr folder) { root = folder->description(); });
    EXPECT_EQ(root, QStringLiteral("Box:0")) << "answered at once";
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BoxAPITest, PlainHttpGoesOnlyToLoopback)
{
    // An http address that is not loopback, which the calls must refuse before anything is sent.
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("http://example.org"),
                                                      QLatin1String(BoxConstants::apiBaseURLKey));
    bool answered = false;
    std::optional<BoxAuthObject> got;
    // The lambda is called on the spot; it only builds the token set in the argument's place. A
    // refusal is reported within the call, as a token set that is present but not valid, so
    // callers have to check isValid and not just the optional.
    BoxAPI::refreshAccessToken([] {
        BoxAuthObject tokens;
        tokens.refreshToken = QStringLiteral("r");
        return tokens;
    }(), [&](std::optional<BoxAuthObject> tokens) {
        answered = true;
        got = tokens;
    });
    EXPECT_TRUE(answered) << "no request is made";
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->isValid());
}

// A redirect from the service to another origin is never followed, for any call: the token stays
// with the service, and the other site receives nothing at all.
TEST_F(BoxAPITest, EveryCallKeepsTheTokenOnTheService)
{
    QRXLoopbackServer other;   // another port: another origin
    ASSERT_TRUE(other.isListening());
    // Answers 200 with a plausible JSON object, so that a redirect that was followed would look
    // like a success and not hide behind an error.
    other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, R"({"id":"x"})"); });
    const QByteArray elsewhere = other.url(QStringLiteral("/collect")).toEncoded();
    // 307 and 308 make a client repeat the method and the body, so they are the statuses that
    // would carry a POST or PUT to the other server. The user and folder listing rows use 302 and
    // 301.
    const auto redirect = [elsewhere](int status) {
        return QRXLoopbackResponse::withStatus(status).header("Location", elsewhere);
    };
    const QUrl file = writeCapture(QStringLiteral("shot.png"), "abc");

    // One call of the API: routes sets up the redirect, and call starts the request and runs done
    // from whichever callback ends it. Success or failure does not matter here, only where the
    // requests went.
    struct Case
    {
        const char *name;
        std::function<void()> routes;
        std::function<void(std::function<void()> done)> call;
    };
    const std::vector<Case> cases{
        {"currentUser", [&] { server.route("GET", QStringLiteral("/2.0/users/me"), redirect(302)); },
         [](auto done) { BoxAPI::getCurrentUser(QStringLiteral("tok"), [done](BoxUserProfile) { done(); }, done); }},
        {"folderItems", [&] { server.route("GET", QStringLiteral("/2.0/folders/5/items"), redirect(301)); },
         [](auto done) { BoxAPI::getFolderItems(QStringLiteral("5"), QStringLiteral("tok"), [done](auto) { done(); }); }},
        {"folderParent", [&] { server.route("GET", QStringLiteral("/2.0/folders/7"), redirect(307)); },
         [](auto done) { BoxAPI::getFolderParent(QStringLiteral("7"), QStringLiteral("tok"), [done](auto) { done(); }); }},
        {"createFolder", [&] { server.route("POST", QStringLiteral("/2.0/folders"), redirect(308)); },
         [](auto done) { BoxAPI::createVelmarineFolder(QStringLiteral("tok"), [done](auto) { done(); }); }},
        {"tokenExchange", [&] { server.route("POST", QStringLiteral("/oauth2/token"), redirect(307)); },
         [](auto done) { BoxAPI::getAuthToken(QStringLiteral("code"), [done](BoxAuthObject) { done(); }); }},
        {"upload", [&] { uploadReply(redirect(307)); },
         [file](auto done) {
             BoxAPI::upload(file, std::nullopt, QStringLiteral("0"), QStringLiteral("tok"),
                            [done](BoxAPI::UploadResult) { done(); });
         }},
        {"sharedLink",
         [&] {
             // The upload itself has to succeed and name a file, since the shared link request
             // that gets redirected is made only after that.
             uploadReply(json(R"({"entries":[{"type":"file","id":"42"}]})"));
             server.route("PUT", QStringLiteral("/2.0/files/42"), redirect(307));
         },
         [file](auto done) {
             BoxAPI::upload(file, std::nullopt, QStringLiteral("0"), QStringLiteral("tok"),
                            [done](BoxAPI::UploadResult) { done(); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Old routes go first, so that a row cannot be answered by the redirect of an earlier one.
        // The row's own routes must be set after this and before the call.
        server.removeRoutes();
        server.clearRequests();
        other.clearRequests();
        c.routes();
        bool finished = false;
        c.call([&finished] { finished = true; });
        ASSERT_TRUE(waitUntil([&finished] { return finished; }, 10000));
        // A request to the other server could still be on its way when the callback has run.
        QTest::qWait(50);
        // Shows that the call reached the service; without this, an API call that sent nothing
        // would pass the check below.
        EXPECT_GE(server.requestCount(), 1);
        EXPECT_EQ(other.requestCount(), 0) << "the redirect to another origin is not followed";
        // Has requests to look at only when the check above has failed, and then tells whether the
        // token went along.
        for (const QRXLoopbackRequest &received : other.requests())
            EXPECT_FALSE(received.hasHeader("Authorization"));
    }
}

// A token or an id with a line break never reaches the service as header lines of its own.
TEST_F(BoxAPITest, LineBreaksInTokensAreNeverSent)
{
    // The route would answer with a proper user, so a request that did get out would end in the
    // success callback and be noticed.
    server.route("GET", QStringLiteral("/2.0/users/me"), json(R"({"id":"1","login":"a@b.c"})"));
    const QUrl file = writeCapture(QStringLiteral("shot.png"), "abc");
    // The three ways to end or cut a header line: CRLF, a lone line feed, and a null character,
    // which is appended separately because it would end a string literal.
    for (const QString &token : {QStringLiteral("tok\r\nX-Injected: 1"), QStringLiteral("tok\nX-Injected: 1"),
                                 QStringLiteral("tok") + QChar(0)}) {
        server.clearRequests();
        bool user = false;
        bool noUser = false;
        BoxAPI::getCurrentUser(token, [&user](BoxUserProfile) { user = true; }, [&noUser] { noUser = true; });
        ASSERT_TRUE(waitUntil([&] { return user || noUser; }));
        EXPECT_TRUE(noUser);
        bool uploaded = false;
        std::optional<bool> success;
        BoxAPI::upload(file, std::nullopt, QStringLiteral("0"), token,
                       [&](BoxAPI::UploadResult result) { success = result.ok(); });
        ASSERT_TRUE(waitUntil([&] { return success.has_value(); }));
        EXPECT_FALSE(*success || uploaded);
        // Leaves time for a stray request to reach the server before the count is taken.
        QTest::qWait(30);
        EXPECT_EQ(server.requestCount(), 0);
    }
}

// The sign-in page follows the address rule of the calls.
TEST_F(BoxAPITest, SignInPageKeepsTheAddressRule)
{
    struct Case
    {
        const char *base;
        bool allowed;
    };
    for (const Case &c : {Case{"https://account.box.example", true}, Case{"http://127.0.0.1:9", true},
                          Case{"http://localhost:9", true}, Case{"http://account.box.example", false},
                          Case{"ftp://127.0.0.1", false}}) {
        SCOPED_TRACE(c.base);
        // The address is read from the user defaults when authUrl runs, so each row takes effect
        // at once. A refused address gives no URL at all.
        QRXUserDefaults::standardUserDefaults().setObject(QString::fromLatin1(c.base),
                                                          QLatin1String(BoxConstants::accountBaseURLKey));
        EXPECT_EQ(BoxConstants::authUrl(QStringLiteral("state")).has_value(), c.allowed);
    }
}

// A token lifetime beyond the 64-bit range of milliseconds makes the token set unreadable.
TEST(BoxAuthObjectLifetime, OutOfRangeIsADecodingError)
{
    // The lifetime comes in seconds and is held in milliseconds. 1e15 seconds are 1e18 ms, below
    // the 64-bit limit of about 9.22e18, while 1e17 seconds are 1e20 ms and too large. Times 1000,
    // 1e308 is beyond even a double. The range has to be checked before the conversion, as C++
    // leaves converting an out-of-range double to an integer undefined.
    struct Case
    {
        QVariant expiresIn;
        bool valid;
    };
    const Case cases[] = {{3600, true},        {QVariant(3600.5), true}, {QVariant(1e15), true},
                          {QVariant(1e17), false}, {QVariant(-1e300), false}, {QVariant(1e308), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expiresIn.toString().toStdString());
        const BoxAuthObject tokens(QVariantMap{{QStringLiteral("access_token"), QStringLiteral("a")},
                                               {QStringLiteral("refresh_token"), QStringLiteral("r")},
                                               {QStringLiteral("expires_in"), c.expiresIn}});
        // The tokens themselves are present in every row, so the lifetime alone decides: one that
        // is out of range makes the whole set invalid.
        EXPECT_EQ(tokens.isValid(), c.valid);
    }
}

} // namespace
