/*
 * Exercises the SlackAPI calls, the upload and the SlackConstants addresses against a loopback
 * HTTP server, so that both the outcome handed to the caller and the requests that went out can be
 * checked. A test sets up SlackTestService and its replies first, starts the call, and then waits
 * with waitUntil until the completion callback has set a local flag. Only then does it compare the
 * captured result and read the recorded requests. The callbacks write to locals by reference, so
 * those locals must outlive the call. Tests that store user defaults remove the keys at their end,
 * because the defaults are shared between tests.
 */
#include "SlackTestService.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/QRXServiceSettings.h>
#include <QRXSharingPlugins/Slack/SlackAPI.h>
#include <QRXSharingPlugins/Slack/SlackConstants.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qrx;
using qrx::test::QRXLoopbackRequest;
using qrx::test::QRXLoopbackResponse;
using qrx::test::SlackTestService;

namespace {

// Returns the path of a file holding exactly the given bytes. The QFile closes when the function
// returns, so the bytes are written out before a caller uses the path. A second call with the same
// name replaces the earlier content, so tests may share a name.
QString writeTemporaryFile(const QString &name, const QByteArray &bytes)
{
    const QString dir = qrx::test::QRXTestEnvironment::temporaryRoot() + QStringLiteral("/slack-api");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Serves conversations.info for every id: an open public channel named after the id, except
// the ids listed as failing (an error reply).
void serveChannelInfo(SlackTestService &service, QSet<QString> failing = {})
{
    // The handler runs long after this function has returned, so it keeps its own copy of the
    // failing ids.
    service.server.route("GET", QStringLiteral("/api/conversations.info"), [failing](const QRXLoopbackRequest &r) {
        // Every lookup has to carry the token as well; a lookup without it gets the refusal, and
        // its channel would then be missing from the result.
        if (!SlackTestService::carriesToken(r, QStringLiteral("tok")))
            return SlackTestService::refusedToken();
        const QString id = r.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
        if (failing.contains(id))
            return QRXLoopbackResponse::json(200, QByteArray(R"({"ok":false,"error":"channel_not_found"})"));
        // Both %1 markers take the same id, so id A is answered with the name nA.
        return QRXLoopbackResponse::json(
            200, QStringLiteral(R"({"ok":true,"channel":{"id":"%1","name":"n%1"}})").arg(id).toUtf8());
    });
}

// What one getChannels call delivered. The ids are a set, so neither the order in which the
// lookups finish nor a duplicate affects the comparison.
struct ChannelsResult
{
    bool done = false;
    bool onMainThread = false;
    int calls = 0;
    // Stays without a value when the call reports failure, which keeps a failure apart from a
    // successful but empty list.
    std::optional<QSet<QString>> ids;
};

// Runs getChannels to its end and records how it completed. Besides the ids it counts the
// callbacks, because a call that answers once per page or per lookup would otherwise look correct.
ChannelsResult loadChannels()
{
    ChannelsResult result;
    SlackAPI::getChannels(QStringLiteral("tok"), std::nullopt, std::nullopt,
                          [&result](std::optional<SlackChannelList> channels) {
                              ++result.calls;
                              result.done = true;
                              result.onMainThread = QRXMainQueue::isMainThread();
                              if (channels) {
                                  QSet<QString> ids;
                                  for (const SlackChannelPtr &channel : *channels)
                                      ids.insert(channel->channelId());
                                  result.ids = ids;
                              }
                          });
    // EXPECT is used here because the fatal ASSERT macros can only return from functions without a
    // return value. After a timeout the result goes back with calls still 0, and the caller's
    // checks report it.
    EXPECT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
    // No second completion arrives later.
    qrx::test::waitUntil([] { return false; }, 100);
    return result;
}

// Covers both stages of the channel list: the pages of users.conversations, followed one after
// another by cursor, and a conversations.info lookup for each entry with an id. A failure on the
// first page fails the whole call, while a failure on a later page keeps what was read before it:
// when p3 fails, A and B are still returned.
TEST(SlackAPI, ConversationListReadsEveryPageAndEachConversation)
{
    // Pages by the cursor they are asked with ("" for the first); a missing page fails.
    const struct
    {
        const char *name;
        QMap<QString, QByteArray> pages;
        // Ids whose lookup gets an error reply. Such a channel is left out and the rest of the
        // list stands, so a page listing A and B with B failing gives just A.
        QSet<QString> failingInfo;
        std::optional<QSet<QString>> expected;
        // The exact number of page requests, which is what shows that paging stops. In the
        // repeating case the first request has no cursor, the second asks for p2 and is given p2
        // again, and no third request may follow.
        int pageRequests;
    } cases[] = {
        {"one page",
         {{"", R"({"ok":true,"channels":[{"id":"A"},{"id":"B"},{"id":"C"}],"response_metadata":{"next_cursor":""}})"}},
         {}, QSet<QString>{"A", "B", "C"}, 1},
        {"two pages",
         {{"", R"({"ok":true,"channels":[{"id":"A"}],"response_metadata":{"next_cursor":"p2"}})"},
          {"p2", R"({"ok":true,"channels":[{"id":"B"}],"response_metadata":{"next_cursor":""}})"}},
         {}, QSet<QString>{"A", "B"}, 2},
        {"cursor repeats itself",
         {{"", R"({"ok":true,"channels":[{"id":"A"}],"response_metadata":{"next_cursor":"p2"}})"},
          {"p2", R"({"ok":true,"channels":[{"id":"B"}],"response_metadata":{"next_cursor":"p2"}})"}},
         {}, QSet<QString>{"A", "B"}, 2},
        {"first page fails", {{"", R"({"ok":false,"error":"invalid_auth"})"}}, {}, std::nullopt, 1},
        {"third page fails",
         {{"", R"({"ok":true,"channels":[{"id":"A"}],"response_metadata":{"next_cursor":"p2"}})"},
          {"p2", R"({"ok":true,"channels":[{"id":"B"}],"response_metadata":{"next_cursor":"p3"}})"},
          {"p3", R"({"ok":false})"}},
         {}, QSet<QString>{"A", "B"}, 3},
        {"empty first page", {{"", R"({"ok":true,"channels":[]})"}}, {}, QSet<QString>{}, 1},
        {"entry without id and a failing lookup",
         {{"", R"({"ok":true,"channels":[{"name":"x"},{"id":"A"},{"id":"B"}]})"}}, {"B"}, QSet<QString>{"A"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SlackTestService service;
        serveChannelInfo(service, c.failingInfo);
        // The handler gets its own copy of the pages, so it does not depend on the case table.
        const auto pages = c.pages;
        service.server.route("GET", QStringLiteral("/api/users.conversations"), [pages](const QRXLoopbackRequest &r) {
            if (!SlackTestService::carriesToken(r, QStringLiteral("tok")))
                return SlackTestService::refusedToken();
            // An absent cursor reads as an empty string, which is why the first page is stored
            // under the empty key.
            const QString cursor = r.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
            // A cursor that no page was prepared for gets a 500 with an HTML body, so a wrongly
            // built cursor ends the paging instead of being answered with a plausible page.
            if (!pages.contains(cursor))
                return QRXLoopbackResponse::withStatus(500, "<html>error</html>", "text/html");
            return QRXLoopbackResponse::json(200, pages.value(cursor));
        });

        const ChannelsResult result = loadChannels();
        EXPECT_EQ(result.calls, 1);
        // Compares optionals: no value matches only a reported failure, and the empty first page
        // must give an empty set rather than no value.
        EXPECT_EQ(result.ids, c.expected);
        const auto pageRequests = service.requestsFor("users.conversations");
        EXPECT_EQ(pageRequests.size(), c.pageRequests);
        for (const QRXLoopbackRequest &request : pageRequests) {
            EXPECT_EQ(request.query.queryItemValue(QStringLiteral("types"), QUrl::FullyDecoded),
                      QStringLiteral("public_channel,private_channel,im,mpim"));
        }
        // hasQueryItem tells a missing cursor from an empty one, which the route handler above
        // cannot do.
        EXPECT_FALSE(pageRequests.first().query.hasQueryItem(QStringLiteral("cursor")));
        EXPECT_TRUE(result.onMainThread);
    }
}

// The starred list is all or nothing: a single item without a channel discards the ids found
// before it. Accepted ids keep their order and their duplicates, so C1, C2, C1 comes back as three
// entries.
TEST(SlackAPI, StarredListNeedsAChannelOnEveryItem)
{
    const struct
    {
        QByteArray reply;
        // No value means the reply was refused. Both ok and items have to be present for a list,
        // yet a reply with ok set to false and an empty items array still yields an empty list.
        std::optional<QStringList> expected;
    } cases[] = {
        {R"({"ok":true,"items":[{"channel":"C1"},{"channel":"C2"},{"channel":"C1"}]})", QStringList{"C1", "C2", "C1"}},
        {R"({"ok":true,"items":[{"channel":"C1"},{"channel":"C2"},{"type":"file"}]})", std::nullopt},
        {R"({"ok":false,"items":[]})", QStringList{}},
        {R"({"ok":true})", std::nullopt},
        {R"({"items":[{"channel":"C1"}]})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        SlackTestService service;
        service.answerWithToken("stars.list", QStringLiteral("tok"), c.reply);
        bool done = false;
        std::optional<QStringList> ids;
        SlackAPI::getStarredList(QStringLiteral("tok"), [&](std::optional<QStringList> result) {
            ids = result;
            done = true;
        });
        ASSERT_TRUE(qrx::test::waitUntil([&] { return done; }));
        EXPECT_EQ(ids, c.expected);
    }
}

// The exchange reports two plain strings and no separate error, so a failure can only be
// recognised by an empty token. A reply without a team name still delivers its token, with an
// empty workspace.
TEST(SlackAPI, CodeExchangeSendsTheClientSettingsAndReadsTokenAndWorkspace)
{
    const struct
    {
        QRXLoopbackResponse reply;
        const char *token;
        const char *workspace;
    } cases[] = {
        {QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"access_token":"xoxp-1","team_name":"Crew"})")), "xoxp-1", "Crew"},
        {QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"access_token":"xoxp-1"})")), "xoxp-1", ""},
        {QRXLoopbackResponse::drop(), "", ""},
    };
    // The id and secret are stored before the first exchange, since the query checks below expect
    // exactly these values to be sent.
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("123456789012.210987654321"), SlackConstants::clientIdKey());
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                                      SlackConstants::clientSecretKey());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        SlackTestService service;
        service.server.route("GET", QStringLiteral("/api/oauth.access"), c.reply);
        // Being an optional, this also serves as the completion flag: two empty strings from a
        // dropped connection still count as an answer.
        std::optional<std::pair<QString, QString>> result;
        SlackAPI::getAuthToken(QStringLiteral("code-1"), [&](QString token, QString workspace) {
            result = std::pair(token, workspace);
        });
        ASSERT_TRUE(qrx::test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->first, QString::fromUtf8(c.token));
        EXPECT_EQ(result->second, QString::fromUtf8(c.workspace));
        // value(0) gives a default request when none was recorded, so a missing request shows up
        // as failed comparisons below instead of an access out of range.
        const QUrlQuery query = service.requestsFor("oauth.access").value(0).query;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("123456789012.210987654321"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded), QStringLiteral("0123456789abcdef0123456789abcdef"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("code-1"));
        // The expected value comes from the same constant that the authorize address is built
        // from, and OAuth requires both steps to name the same redirect address.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), SlackConstants::redirectUrl());
    }
    // Both keys are removed so that tests running later in the process do not see these values.
    QRXUserDefaults::standardUserDefaults().removeObjectForKey(SlackConstants::clientIdKey());
    QRXUserDefaults::standardUserDefaults().removeObjectForKey(SlackConstants::clientSecretKey());
}

// The token is part of the query, so a log line that quotes the request address would reveal it.
// The dropped connection provokes such a failure, and every message logged meanwhile is searched
// for the token.
TEST(SlackAPI, FailedRequestsNeverLogTheToken)
{
    SlackTestService service;
    service.server.route("GET", QStringLiteral("/api/users.profile.get"), QRXLoopbackResponse::drop());
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything;
    // a static list is reachable without a capture.
    static QStringList messages;
    // The static list outlives the test and would still hold old messages if the test ran again in
    // the same process.
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });
    bool done = false;
    SlackAPI::getUserProfile(QStringLiteral("secret-token-42"), [&](std::optional<SlackUserProfile> user) {
        EXPECT_FALSE(user);
        done = true;
    });
    // Waiting for a message as well as for the callback keeps the loop below from passing over an
    // empty list.
    const bool finished = qrx::test::waitUntil([&] { return done && !messages.isEmpty(); });
    // The earlier handler is put back before the assertion, because a failing ASSERT returns at
    // once and would leave the capturing handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(finished);
    for (const QString &message : std::as_const(messages)) {
        EXPECT_FALSE(message.contains(QStringLiteral("secret-token-42"))) << message.toStdString();
    }
}

// Compares the whole address as one string, so the order of the parameters and the readable form
// of the redirect address are fixed along with their values.
TEST(SlackAPI, AuthorizeAddressCarriesTheSettingsUnescapedInOrder)
{
    // Has to exist before authUrl is called, because the expected address begins with this
    // server's base URL.
    SlackTestService service;
    const auto url = SlackConstants::authUrl(QStringLiteral("123"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(),
              service.server.baseURL().toString() + QStringLiteral("/oauth/authorize?client_id=")
                  + SlackConstants::clientId() + QStringLiteral("&scope=") + SlackConstants::authScopes()
                  + QStringLiteral("&redirect_uri=com.velmarine.framix2022://slack/authorize&state=123"));
    // The comparison above takes the id from the same function and would match even a shortened
    // one, so the lengths are checked separately.
    EXPECT_EQ(SlackConstants::clientId().size(), 25);
    EXPECT_EQ(SlackConstants::clientSecret().size(), 32);
}

TEST(SlackAPI, AddressSettingMustBeHttpsOrLoopback)
{
    auto &defaults = QRXUserDefaults::standardUserDefaults();
    const struct
    {
        const char *setting;
        const char *expected;
    } cases[] = {
        {"https://chat.example.org", "https://chat.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://chat.example.org", "https://slack.com"},
        {"not a url", "https://slack.com"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://10.1.2.3", "https://slack.com"},
    };
    for (const auto &c : cases) {
        // The setting changes between two calls of baseURL, so the table also requires the value
        // to be read afresh and not remembered from the first call.
        defaults.setObject(QString::fromUtf8(c.setting), SlackConstants::baseURLKey());
        EXPECT_EQ(SlackConstants::baseURL().toString(), QString::fromUtf8(c.expected)) << c.setting;
    }
    defaults.removeObjectForKey(SlackConstants::baseURLKey());
}

// The sign-in page is the service's address too: it keeps the same rule.
TEST(SlackAPI, AuthorizePageKeepsTheAddressRule)
{
    auto &defaults = QRXUserDefaults::standardUserDefaults();
    // The last address is one that baseURL does not accept, so the sign-in page built under it
    // must still come out as an address that endpointURL lets through.
    for (const char *setting : {"http://localhost:9", "https://chat.example.org", "http://chat.example.org"}) {
        SCOPED_TRACE(setting);
        defaults.setObject(QString::fromUtf8(setting), SlackConstants::baseURLKey());
        const std::optional<QUrl> page = SlackConstants::authUrl(QStringLiteral("s"));
        ASSERT_TRUE(page);
        EXPECT_TRUE(QRXServiceSettings::endpointURL(*page).has_value()) << page->toString().toStdString();
    }
    defaults.removeObjectForKey(SlackConstants::baseURLKey());
}

// The type is chosen from the extension alone, without regard to case, and none of these files
// needs to exist. An unknown or missing extension falls back to public.png, so notes.xyz is
// treated as an image.
TEST(SlackAPI, TypeIdentifierComesFromTheExtension)
{
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/movie.mp4"))), QStringLiteral("public.mpeg-4"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/shot.JPG"))), QStringLiteral("public.jpeg"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/notes.xyz"))), QStringLiteral("public.png"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/noextension"))), QStringLiteral("public.png"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/shot.jpeg"))), QStringLiteral("public.jpeg"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/movie.mov"))), QStringLiteral("com.apple.quicktime-movie"));
    EXPECT_EQ(SlackAPI::utType(QUrl::fromLocalFile(QStringLiteral("/a/pack.zip"))), QStringLiteral("public.zip-archive"));
}

// A flat copy of an upload's outcome that can be examined after the callback has ended. With done
// set, a failure may still come without an error, so success, cancelled and error have to be
// checked separately.
struct UploadResult
{
    bool done = false;
    bool success = false;
    bool cancelled = false;
    std::optional<QRXError> error;
    std::optional<QString> link;
};

// Turns the API's outcome into the flat copy above. The error is read only from a failed outcome
// and the value only from a successful one; the braces fill the fields in declaration order, so
// reordering the struct would silently mix up its flags.
UploadResult resultOf(const SlackAPI::UploadResult &result)
{
    return {true, result.ok(), result.cancelled(), result.failed() ? result.error() : std::nullopt,
            result.ok() ? std::optional<QString>(result.value()) : std::nullopt};
}

// Checks the complete wire format of an upload: the file is the only multipart part, and
// everything else travels in the query. The file name contains a space and the comment contains
// query separators, so that escaping is covered too.
TEST(SlackAPI, UploadSendsOneMultipartPartWithTheParametersInTheQuery)
{
    SlackTestService service;
    service.server.route("POST", QStringLiteral("/api/files.upload"),
                         QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"file":{"permalink":"https://x/y"}})")));
    const QString path = writeTemporaryFile(QStringLiteral("Capture 1.png"), "abc");

    UploadResult result;
    const auto task = SlackAPI::uploadFile(QStringLiteral("tok"), QStringLiteral("C1"), QStringLiteral("a+b & c=d"),
                                           QUrl::fromLocalFile(path),
                                           [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); });
    // A null task would mean that nothing was started, as the test with unreadable files shows.
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.link, QStringLiteral("https://x/y"));

    const QRXLoopbackRequest request = service.requestsFor("files.upload").value(0);
    const QByteArray contentType = request.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The test cannot know the boundary beforehand, so it takes it from the header and builds the
    // expected body around it.
    const QByteArray boundary = contentType.mid(int(qstrlen("multipart/form-data; boundary=")));
    EXPECT_EQ(boundary.size(), 36);
    EXPECT_EQ(boundary, boundary.toUpper());
    // Comparing the entire body, not fragments of it, shows that there is no second part and that
    // the line breaks sit exactly where multipart needs them: an empty line before the content and
    // a break before the closing boundary.
    EXPECT_EQ(request.body, "--" + boundary + "\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"Capture 1.png\"\r\n"
                                "Content-Type: public.png\r\n\r\n"
                                "abc\r\n"
                                "--" + boundary + "--\r\n");
    const QUrlQuery &query = request.query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("tok"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded), QStringLiteral("Capture 1.png"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("filetype"), QUrl::FullyDecoded), QStringLiteral("public.png"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("channels"), QUrl::FullyDecoded), QStringLiteral("C1"));
    // Reading the value of an absent item also gives an empty string, so presence has to be
    // checked on its own before the next comparison means anything.
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("file")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded), QString());
    // The separators in the comment must arrive escaped. With a bare ampersand the value would end
    // after "a+b " and the rest would become an item of its own.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("initial_comment"), QUrl::FullyDecoded), QStringLiteral("a+b & c=d"));
    EXPECT_DOUBLE_EQ(task->fractionCompleted(), 1.0);
}

// A capture whose name is not UTF-8 is read by its own name; the service gets that name as text.
TEST(SlackAPI, ACaptureWhoseNameIsNotUTF8IsUploadedUnderItsNameAsText)
{
    SlackTestService service;
    service.server.route("POST", QStringLiteral("/api/files.upload"),
                         QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"file":{"permalink":"https://x/y"}})")));
    const QString folder = qrx::test::QRXTestEnvironment::temporaryRoot();
    // The folder is encoded to bytes first and the raw name appended, since 0xff and 0xfe never
    // occur in valid UTF-8 and ordinary text could not express this name.
    const QString path = qrx::test::writeFileNamedByBytes(QRXFileName::encode(folder) + "/bad\xff\xfe.png", "abc");
    ASSERT_FALSE(path.isEmpty());

    UploadResult result;
    const auto task = SlackAPI::uploadFile(QStringLiteral("tok"), QStringLiteral("C1"), std::nullopt, QUrl::fromLocalFile(path),
                                           [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); });
    ASSERT_NE(task, nullptr) << "the capture was not found";
    ASSERT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
    EXPECT_TRUE(result.success);
    const QRXLoopbackRequest request = service.requestsFor("files.upload").value(0);
    // Each of the two invalid bytes becomes one replacement character, U+FFFD, which is EF BF BD
    // in UTF-8. The content abc behind the header shows that the file itself was still found and
    // read under its real name.
    EXPECT_TRUE(request.body.contains("filename=\"bad\xef\xbf\xbd\xef\xbf\xbd.png\"\r\nContent-Type: public.png\r\n\r\nabc\r\n"))
        << request.body.toStdString();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded), QStringLiteral("bad\ufffd\ufffd.png"));
}

// A quote would end the quoted file name, and a line break would start a new header line. In the
// part header they are therefore percent-encoded: the quote as %22, the carriage return as %0D and
// the line feed as %0A.
TEST(SlackAPI, FileNameCannotAddHeadersToThePart)
{
    // The file's bytes belong between head and tail, which is why the head ends with an empty line
    // and the tail starts with the line break that closes the content.
    const auto [head, tail] = SlackAPI::requestBodyFrame(QStringLiteral("B"), QStringLiteral("a\"\r\nX-Evil: 1.png"),
                                                         QStringLiteral("public.png"));
    EXPECT_EQ(head, QByteArray("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22%0D%0AX-Evil: 1.png\"\r\n"
                               "Content-Type: public.png\r\n\r\n"));
    EXPECT_EQ(tail, QByteArray("\r\n--B--\r\n"));
}

// Maps each kind of reply to an outcome. An error named by the service is reported in the Slack
// domain with its text quoted, a lost connection in the URL error domain, and an HTML page from a
// gateway is a failure without any error object.
TEST(SlackAPI, UploadOutcomesFollowTheReply)
{
    const struct
    {
        const char *name;
        QRXLoopbackResponse reply;
        bool success;
        // No value means that no error object may be present, which holds for the success and also
        // for the HTML page.
        std::optional<QString> errorDomain;
        std::optional<QString> failureReason;
    } cases[] = {
        {"link", QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true,"file":{"permalink":"https://x/y"}})")), true,
         std::nullopt, std::nullopt},
        {"service error", QRXLoopbackResponse::json(200, QByteArray(R"({"ok":false,"error":"not_in_channel"})")), false,
         QStringLiteral("Slack"),
         QStringLiteral("Share to Slack failed with the following error message:\n\nnot_in_channel\n\n"
                        "Please try a different share destination.")},
        {"html page", QRXLoopbackResponse::withStatus(502, "<html>Bad gateway</html>", "text/html"), false, std::nullopt,
         std::nullopt},
        {"dropped", QRXLoopbackResponse::drop(), false, QString::fromLatin1(QRXURLErrorDomain), std::nullopt},
    };
    const QString path = writeTemporaryFile(QStringLiteral("shot.png"), QByteArray(4096, 'x'));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SlackTestService service;
        service.server.route("POST", QStringLiteral("/api/files.upload"), c.reply);
        UploadResult result;
        // The returned task is not kept here, and the upload still has to run to its completion.
        ASSERT_NE(SlackAPI::uploadFile(QStringLiteral("tok"), QStringLiteral("C1"), std::nullopt,
                                       QUrl::fromLocalFile(path),
                                       [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); }),
                  nullptr);
        ASSERT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
        EXPECT_EQ(result.success, c.success);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.error.has_value(), c.errorDomain.has_value());
        if (result.error && c.errorDomain) {
            EXPECT_EQ(result.error->domain(), *c.errorDomain);
            EXPECT_EQ(result.error->localizedDescription(), QStringLiteral("Unable to share to Slack"));
            // The request address holds the token in its query, so an error text that quoted the
            // address would show it to the user.
            EXPECT_FALSE(result.error->localizedFailureReason().contains(QStringLiteral("tok")));
            if (c.failureReason) {
                EXPECT_EQ(result.error->localizedFailureReason(), *c.failureReason);
            }
        }
        // An upload without a comment leaves the item out altogether instead of sending it empty.
        EXPECT_FALSE(service.requestsFor("files.upload").value(0).query.hasQueryItem(QStringLiteral("initial_comment")));
    }
}

// A file that cannot be read is refused before any request is made: the call returns no task, and
// the callback has already run by then with a plain failure and no error object.
TEST(SlackAPI, UploadOfAnUnreadableFileSendsNothing)
{
    SlackTestService service;
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("shot.png"));   // would block a plain open
    // Opening a named pipe for reading normally waits until someone opens it for writing, and
    // nobody does here, so an implementation that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &path : {QStringLiteral("/nonexistent/shot.png"), pipe}) {
        SCOPED_TRACE(path.toStdString());
        UploadResult result;
        const auto task = SlackAPI::uploadFile(QStringLiteral("tok"), QStringLiteral("C1"), std::nullopt,
                                               QUrl::fromLocalFile(path),
                                               [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); });
        EXPECT_EQ(task, nullptr);
        EXPECT_TRUE(result.done);   // at once
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.error);
        EXPECT_FALSE(result.link);
    }
    EXPECT_EQ(service.server.requestCount(), 0);
}

// A cancelled upload is an outcome of its own: neither a success nor a failure, and without an
// error that a caller might display.
TEST(SlackAPI, CancelledUploadEndsAsCancelled)
{
    SlackTestService service;
    service.server.route("POST", QStringLiteral("/api/files.upload"), QRXLoopbackResponse::stall());
    const QString path = writeTemporaryFile(QStringLiteral("shot.png"), "abc");
    UploadResult result;
    const auto task = SlackAPI::uploadFile(QStringLiteral("tok"), QStringLiteral("C1"), std::nullopt,
                                           QUrl::fromLocalFile(path),
                                           [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); });
    ASSERT_NE(task, nullptr);
    // The reply is stalled and the request must have reached the server first, so the cancellation
    // hits an upload in progress rather than one that is finished or not yet sent.
    ASSERT_TRUE(qrx::test::waitUntil([&] { return service.server.requestCount() == 1; }));
    task->cancel();
    ASSERT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.cancelled);   // the transport's cancellation
    EXPECT_FALSE(result.error) << "a cancellation is no failure";
    EXPECT_FALSE(result.link);
    service.server.dropStalled();
}

// The token travels in the query; a redirect to another origin is never followed, so the token
// never arrives there, for the calls and for the upload alike.
TEST(SlackAPI, TheTokenStaysWithTheService)
{
    SlackTestService service;
    qrx::test::QRXLoopbackServer other;   // another port: another origin
    ASSERT_TRUE(other.isListening());
    // This server would answer any request with success, so a followed redirect could not pass
    // unnoticed as an ordinary failure.
    other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, QByteArray(R"({"ok":true})")); });
    const QByteArray elsewhere = other.url(QStringLiteral("/collect")).toEncoded();
    service.server.setFallback([elsewhere](const QRXLoopbackRequest &request) {
        // The redirect hands the query on, token included, as a hostile or broken service might.
        QUrl target = QUrl::fromEncoded(elsewhere);
        target.setQuery(request.query);
        // Status 307 asks the client to repeat the POST with its body, so a client that followed
        // it would hand over the capture as well as the token.
        return QRXLoopbackResponse::withStatus(request.method == "POST" ? 307 : 302).header("Location", target.toEncoded());
    });
    const QString path = writeTemporaryFile(QStringLiteral("shot.png"), "abc");

    bool profile = false;
    SlackAPI::getUserProfile(QStringLiteral("secret-tok"), [&](auto) { profile = true; });
    ASSERT_TRUE(qrx::test::waitUntil([&] { return profile; }));
    bool starred = false;
    SlackAPI::getStarredList(QStringLiteral("secret-tok"), [&](auto) { starred = true; });
    ASSERT_TRUE(qrx::test::waitUntil([&] { return starred; }));
    UploadResult result;
    SlackAPI::uploadFile(QStringLiteral("secret-tok"), QStringLiteral("C1"), std::nullopt, QUrl::fromLocalFile(path),
                         [&](SlackAPI::UploadResult outcome) { result = resultOf(outcome); });
    ASSERT_TRUE(qrx::test::waitUntil([&] { return result.done; }));
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error) << "the refused redirect is the transfer's error";
    EXPECT_FALSE(result.error->localizedFailureReason().contains(QStringLiteral("secret-tok")));

    // One request for each of the three calls: every redirect ended its call, and nothing was sent
    // again to the service.
    EXPECT_EQ(service.server.requestCount(), 3);
    for (const QRXLoopbackRequest &request : service.server.requests())
        EXPECT_EQ(request.query.queryItems().value(0).first, QStringLiteral("token")) << "the token comes first";
    EXPECT_EQ(other.requestCount(), 0);
}

// A token with a line break or NUL is never sent.
TEST(SlackAPI, LineBreaksInTheTokenAreNeverSent)
{
    SlackTestService service;
    // The service stands ready with a complete profile, so if the request were sent and accepted,
    // the missing user below would expose it.
    service.answer("users.profile.get", QByteArray(R"({"ok":true,"profile":{"real_name":"A","email":"a@b.c"}})"));
    // The first token could begin a new header line if it were copied into a request unchanged;
    // the second ends in a NUL character.
    for (const QString &token : {QStringLiteral("tok\r\nX: 1"), QStringLiteral("tok") + QChar(0)}) {
        bool answered = false;
        std::optional<SlackUserProfile> got;
        SlackAPI::getUserProfile(token, [&](std::optional<SlackUserProfile> user) {
            answered = true;
            got = user;
        });
        ASSERT_TRUE(qrx::test::waitUntil([&] { return answered; }));
        EXPECT_FALSE(got);
    }
    // The condition never becomes true, so this waits out the whole time and gives a request still
    // on its way the chance to be counted.
    qrx::test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(service.server.requestCount(), 0);
}

} // namespace
