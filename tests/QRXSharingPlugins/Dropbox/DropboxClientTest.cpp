/*
 * Runs the Dropbox client and its account manager against a loopback server and checks what goes
 * over the wire as well as what comes back. Each call takes a callback; the fixtures turn that
 * into a plain return value by waiting for it. A reply has three separate outcomes: a result, an
 * error defined by the route, or a request error for everything from a refused token to an
 * unreachable host. The sign-in tests first open the authorization page, take the state value from
 * its address, and feed a redirect back to the manager, which trades the code for tokens and
 * stores them in the keychain.
 */
#include "DropboxTestFixture.h"

#include <QRXSharingPlugins/Dropbox/DropboxHTTPClient.h>
#include <QRXSharingPlugins/Dropbox/DropboxTokenStore.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace qrx;
using namespace qrx::test;

namespace {

class DropboxClientTest : public DropboxServiceTest
{
protected:
    std::shared_ptr<DropboxHTTPClient> client()
    {
        // Built straight from a token, without the stored account that renewal relies on. Tests
        // use the pointer within one statement and drop it before waiting, so a request has to
        // finish without the caller holding the client.
        return std::make_shared<DropboxHTTPClient>(QLatin1String(accountId), QLatin1String(accessToken));
    }

    // Turns a callback call into a returned reply, waiting up to 10 seconds. On a timeout the
    // expectation fails and an empty reply is returned, so the caller's own checks still run.
    template <class T, class Call>
    DropboxReply<T> wait(Call call)
    {
        // Shared with the callback, which may still arrive after a timeout, when a local variable
        // would be gone.
        auto reply = std::make_shared<std::optional<DropboxReply<T>>>();
        call([reply](DropboxReply<T> r) { *reply = std::move(r); });
        EXPECT_TRUE(waitUntil([reply] { return reply->has_value(); }, 10000));
        return reply->value_or(DropboxReply<T>{});
    }
};

TEST_F(DropboxClientTest, CreateFolderRepliesWithResultRouteErrorOrRequestError)
{
    struct Case
    {
        const char *name;
        QRXLoopbackResponse response;
        bool result;
        bool conflict;
        // Empty when no request error is expected, so the comparison below also catches an
        // unexpected one.
        std::optional<qint64> requestErrorCode;
    };
    // One row for each way a reply can end. A conflict is an answer of the route and leaves the
    // request error empty. A 401 keeps its HTTP status as the code. A 200 whose body is not JSON
    // has no usable status, so its code is -1.
    const Case cases[] = {
        {"created", json(R"({"metadata":{"name":"Velmarine","path_lower":"/velmarine","path_display":"/Velmarine"}})"), true,
         false, std::nullopt},
        {"exists", conflict(), false, true, std::nullopt},
        {"expired token", QRXLoopbackResponse::json(401, QByteArray(R"({"error_summary":"expired_access_token/"})")), false,
         false, 401},
        {"not JSON", QRXLoopbackResponse::withStatus(200, "ok"), false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests of the previous row, so that the count of one and first() below
        // refer to this row alone.
        server.clearRequests();
        server.route("POST", QStringLiteral("/2/files/create_folder_v2"), c.response);
        const DropboxReply<DropboxMetadata> reply = wait<DropboxMetadata>(
            [&](auto done) { client()->createFolder(QStringLiteral("/Velmarine"), done); });
        EXPECT_EQ(reply.result.has_value(), c.result);
        if (reply.result) {
            EXPECT_EQ(reply.result->pathDisplay, QStringLiteral("/Velmarine"));
        }
        EXPECT_EQ(reply.routeError.has_value() && reply.routeError->isWriteConflict(), c.conflict);
        // Reduces the error to its code, or to nothing, so that presence and value are checked in
        // one comparison.
        EXPECT_EQ(reply.requestError ? std::optional<qint64>(reply.requestError->code()) : std::nullopt, c.requestErrorCode);
        ASSERT_EQ(server.requestCount(), 1);
        const QRXLoopbackRequest request = server.requests().first();
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + accessToken);
        EXPECT_EQ(jsonBody(request).value(QStringLiteral("path")).toString(), QStringLiteral("/Velmarine"));
    }
}

TEST_F(DropboxClientTest, AnUnreachableServiceIsAURLLoadingError)
{
    const quint16 port = server.port();
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("http://127.0.0.1:1"),
                                                      QLatin1String(DropboxSettings::apiBaseURLKey));
    // Makes sure that the test's own server is not the one listening at the address set above.
    ASSERT_NE(port, 1);
    const DropboxReply<QString> reply = wait<QString>([&](auto done) { client()->getCurrentAccount(done); });
    ASSERT_TRUE(reply.requestError);
    // A failure to connect has the URL loading domain, which sets it apart from a refusal by the
    // service with an HTTP status.
    EXPECT_EQ(reply.requestError->domain(), QLatin1String(QRXURLErrorDomain));
}

TEST_F(DropboxClientTest, ALinkedAccountsCallRefusedAsExpiredIsRenewedAndRepeatedOnce)
{
    // The service takes only "sl.new"; "sl.old" is refused as expired, anything else as invalid.
    server.route("POST", QStringLiteral("/2/users/get_current_account"), [](const QRXLoopbackRequest &request) {
        if (request.header("Authorization") == "Bearer sl.new")
            return QRXLoopbackResponse::json(200, QByteArray(R"({"name":{"display_name":"Ann Smith"}})"));
        if (request.header("Authorization") == "Bearer sl.old")
            return QRXLoopbackResponse::json(401, QByteArray(R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})"));
        return QRXLoopbackResponse::json(401, QByteArray(R"({"error_summary":"invalid_access_token/","error":{".tag":"invalid_access_token"}})"));
    });
    const struct
    {
        const char *name;
        const char *refreshed;   // the token the refresh hands out
        bool signedIn;
        int calls;
    } cases[] = {
        {"renewed", "sl.new", true, 2},
        {"still refused after renewing", "sl.other", false, 2},
    };
    // In the first row sl.old is refused as expired, the refresh gives sl.new, and the repeat
    // succeeds: two calls. In the second the refresh gives sl.other, which is refused as invalid,
    // and the sequence ends there: again two calls and one refresh.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.route("POST", QStringLiteral("/oauth2/token"),
                     QRXLoopbackResponse::json(200, QStringLiteral(R"({"access_token":"%1","expires_in":14400})")
                                                        .arg(QLatin1String(c.refreshed))
                                                        .toUtf8()));
        // The stored token is thought good for an hour.
        DropboxClientsManager::storeAccount(QLatin1String(accountId), QStringLiteral("sl.old"), QStringLiteral("r.1"),
                                            QDateTime::currentDateTimeUtc().addSecs(3600));
        // Because the stored expiry lies in the future, the date gives no cause to renew; the
        // service's refusal has to trigger it.
        const std::shared_ptr<DropboxUserClient> linked = DropboxClientsManager::authorizedClient(QLatin1String(accountId));
        ASSERT_TRUE(linked);
        const DropboxReply<QString> reply = wait<QString>([&](auto done) { linked->getCurrentAccount(done); });
        EXPECT_EQ(reply.result.has_value(), c.signedIn);
        EXPECT_EQ(requestsTo(QStringLiteral("/2/users/get_current_account")).size(), c.calls);
        // Exactly one refresh, also when the renewed token is refused in turn.
        EXPECT_EQ(requestsTo(QStringLiteral("/oauth2/token")).size(), 1);
        if (!c.signedIn) {
            // Only an expired token is renewed, and only once: the second refusal is the answer.
            ASSERT_TRUE(reply.requestError);
            EXPECT_EQ(reply.requestError->code(), 401);
        }
    }
}

TEST_F(DropboxClientTest, CurrentAccountAndSharedLink)
{
    server.route("POST", QStringLiteral("/2/users/get_current_account"), json(R"({"name":{"display_name":"Ann Smith"}})"));
    server.route("POST", QStringLiteral("/2/sharing/create_shared_link_with_settings"),
                 json(R"({"url":"https://db.example/s/x?dl=0"})"));
    EXPECT_EQ(wait<QString>([&](auto done) { client()->getCurrentAccount(done); }).result, QStringLiteral("Ann Smith"));
    // A call without arguments still sends JSON: the service refuses form bodies.
    EXPECT_EQ(server.requests().first().body, QByteArray("null"));
    EXPECT_EQ(server.requests().first().header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(wait<QString>([&](auto done) { client()->createSharedLink(QStringLiteral("/a.png"), done); }).result,
              QStringLiteral("https://db.example/s/x?dl=0"));
}

TEST_F(DropboxClientTest, ListingKeepsNamesPathsAndWhichEntriesAreFiles)
{
    server.route("POST", QStringLiteral("/2/files/list_folder"),
                 json(R"({"entries":[{".tag":"folder","name":"A","path_lower":"/a","path_display":"/A"},
                                     {".tag":"file","name":"f.png","path_lower":"/f.png","path_display":"/f.png","server_modified":"2026-01-01T00:00:00Z"}],
                          "cursor":"c1","has_more":true})"));
    // An empty path stands for the root folder in the Dropbox API.
    const DropboxReply<DropboxListPage> reply =
        wait<DropboxListPage>([&](auto done) { client()->listFolder(QString(), done); });
    ASSERT_TRUE(reply.result);
    ASSERT_EQ(reply.result->entries.size(), 2);
    // The modification time is present only for the file entry, and it is what tells files from
    // folders here.
    EXPECT_FALSE(reply.result->entries[0].serverModified);
    EXPECT_TRUE(reply.result->entries[1].serverModified);
    // A listing may come in pages: this flag says that more follows, and the cursor below is
    // needed to ask for it.
    EXPECT_TRUE(reply.result->hasMore);
    EXPECT_EQ(reply.result->cursor, QStringLiteral("c1"));
    EXPECT_EQ(jsonBody(server.requests().first()).value(QStringLiteral("path")).toString(), QString());
}

TEST_F(DropboxClientTest, UploadStreamsTheFileRangeWithItsArgumentsInAnASCIIHeader)
{
    // The pattern repeats every 251 bytes. As 251 is prime, a shift by a power-of-two buffer size
    // does not line up with it, so bytes read from a wrong place differ. The range starts at 1000,
    // where the byte is 1000 % 251 = 247.
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(static_cast<char>(i % 251));
    const QString path = writeFile(QStringLiteral("capture.png"), bytes);
    server.route("POST", QStringLiteral("/2/files/upload"),
                 json(R"({"name":"Résumé.png","path_lower":"/résumé.png","path_display":"/Résumé.png"})"));
    // Shared with the progress callback, which can still run after the reply has been delivered.
    auto last = std::make_shared<qint64>(0);
    auto expected = std::make_shared<qint64>(0);
    // The name mixes an accented letter and Japanese characters, which have to be escaped to fit
    // into an HTTP header and must still read back as the same path.
    const DropboxCommitInfo commit{QStringLiteral("/Résumé 日本.png"), true, false, false};
    const DropboxReply<DropboxMetadata> reply = wait<DropboxMetadata>([&](auto done) {
        client()->upload(commit, {path, 1000, 250000},
                         [last, expected](qint64, qint64 sent, qint64 total) {
                             *last = sent;
                             *expected = total;
                         },
                         done);
    });
    ASSERT_TRUE(reply.result) << (reply.requestError ? reply.requestError->localizedDescription().toStdString() : "");
    ASSERT_EQ(server.requestCount(), 1);
    const QRXLoopbackRequest request = server.requests().first();
    // The body is the bare file range; the arguments travel in the header and not in the body.
    EXPECT_EQ(request.body, bytes.mid(1000, 250000));
    const QByteArray header = request.header("Dropbox-API-Arg");
    // The cast matters: where char is signed, bytes from 0x80 up are negative and would pass the
    // upper check below.
    for (const char c : header)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "control or non-ASCII byte in the header";
    for (const char c : header)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    const QJsonObject arg = argument(request);
    EXPECT_EQ(arg.value(QStringLiteral("path")).toString(), commit.path);
    EXPECT_EQ(arg.value(QStringLiteral("mode")).toString(), QStringLiteral("overwrite"));
    EXPECT_TRUE(arg.value(QStringLiteral("autorename")).toBool());
    // The default of true makes a missing key fail, so this proves that false was really sent.
    EXPECT_FALSE(arg.value(QStringLiteral("mute")).toBool(true));
    // The expected total is the length of the range, not the 300000 bytes of the file.
    EXPECT_EQ(*expected, 250000);
    // Waits because the final progress report may come later than the reply.
    EXPECT_TRUE(waitUntil([last] { return *last == 250000; }, 2000));
}

TEST_F(DropboxClientTest, SessionCursorsCarryOffsetsBeyond32Bits)
{
    const QString path = writeFile(QStringLiteral("tail.bin"), QByteArray(10, 'z'));
    server.route("POST", QStringLiteral("/2/files/upload_session/finish"),
                 json(R"({"name":"big.mov","path_lower":"/big.mov","path_display":"/big.mov"})"));
    // The offset is larger than 4294967296, the number of values 32 bits can hold. Cut down to 32
    // bits it would be 705032704.
    const DropboxSessionCursor cursor{QStringLiteral("sess-1"), 5'000'000'000ULL};
    const DropboxCommitInfo commit{QStringLiteral("/big.mov"), std::nullopt, std::nullopt, false};
    const DropboxReply<DropboxMetadata> reply = wait<DropboxMetadata>(
        [&](auto done) { client()->uploadSessionFinish(cursor, commit, {path, 0, 10}, done); });
    ASSERT_TRUE(reply.result);
    const QJsonObject arg = argument(server.requests().first());
    // toInteger reads the full 64-bit value, where toInt would not hold it.
    EXPECT_EQ(arg.value(QStringLiteral("cursor")).toObject().value(QStringLiteral("offset")).toInteger(), 5'000'000'000LL);
    const QJsonObject committed = arg.value(QStringLiteral("commit")).toObject();
    // Options left unset are omitted from the JSON instead of being sent as false, so the
    // service's defaults apply.
    EXPECT_FALSE(committed.contains(QStringLiteral("autorename")));
    EXPECT_FALSE(committed.contains(QStringLiteral("mute")));
    // The write mode is still sent although the two options around it are not.
    EXPECT_EQ(committed.value(QStringLiteral("mode")).toString(), QStringLiteral("overwrite"));
}

TEST_F(DropboxClientTest, AChunkBeyondFourGibibytesIsReadFromItsOffset)
{
    // A sparse file: only its last bytes are written.
    const QString path = dir.filePath(QStringLiteral("huge.mov"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    const qint64 offset = 5'000'000'000LL;
    // Seeking past the end leaves a hole before the bytes written next, so the file has a large
    // size without taking that much disk space on systems that support sparse files.
    ASSERT_TRUE(huge.seek(offset));
    huge.write("0123456789");
    huge.close();
    // The append route answers with a bare null, which has to count as success and not as a
    // missing result.
    server.route("POST", QStringLiteral("/2/files/upload_session/append_v2"), json("null"));
    const DropboxReply<bool> reply = wait<bool>([&](auto done) {
        // The range starts 2 bytes into the ten digits and is 6 long, hence "234567". An offset
        // cut to 32 bits would land in the hole and read zeros.
        client()->uploadSessionAppend({QStringLiteral("s"), static_cast<quint64>(offset)},
                                      {path, static_cast<quint64>(offset) + 2, 6}, {}, done);
    });
    EXPECT_TRUE(reply.result);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().body, QByteArray("234567"));
}

TEST_F(DropboxClientTest, AFailedUploadIsARequestError)
{
    const QString path = writeFile(QStringLiteral("c.png"), QByteArray(100, 'a'));
    server.route("POST", QStringLiteral("/2/files/upload"), QRXLoopbackResponse::withStatus(500));
    const DropboxReply<DropboxMetadata> reply = wait<DropboxMetadata>([&](auto done) {
        client()->upload({QStringLiteral("/c.png"), true, false, false}, {path, 0, 100}, {}, done);
    });
    EXPECT_FALSE(reply.result);
    // The bare 500 has no JSON error to read, so the status becomes the code of the request error
    // and no result is set.
    ASSERT_TRUE(reply.requestError);
    EXPECT_EQ(reply.requestError->code(), 500);
}

TEST(DropboxEndpointURL, PlainHTTPOnlyToLoopback)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://api.example.com/2/x", true},
        {"http://127.0.0.1:8080/2/x", true},
        {"http://localhost:8080/2/x", true},
        {"http://api.example.com/2/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    // An address that is refused gives no value at all. Both the scheme and the host count: ftp is
    // refused even for loopback, and plain HTTP for any other host in the table.
    for (const auto &[text, allowed] : cases)
        EXPECT_EQ(DropboxHTTPClient::endpointURL(QLatin1String(text)).has_value(), allowed) << text;
}

class DropboxSignInTest : public DropboxServiceTest
{
protected:
    // Starts a sign-in and returns the page that would be opened. The callback writes to a local
    // variable, so it has to run before the call returns; an empty URL means that no page was
    // opened.
    QUrl startSignIn(const std::optional<QStringList> &scopes)
    {
        QUrl opened;
        DropboxClientsManager::authorizeFromControllerDesktop(scopes, [&opened](const QUrl &url) { opened = url; });
        return opened;
    }

    // Delivers a redirect with the given query to the manager and waits for the account id or the
    // error. If neither comes within 10 seconds, both are empty and the expectation has failed.
    std::pair<std::optional<QString>, std::optional<QRXError>> redirect(const QString &query)
    {
        // Held by shared pointer for the same reason as in the client fixture: a late callback
        // must still find it.
        auto outcome = std::make_shared<std::optional<std::pair<std::optional<QString>, std::optional<QRXError>>>>();
        QUrl url(DropboxSettings::redirectURL());
        // Replaces the whole query, so the tests decide every parameter the manager sees.
        url.setQuery(query);
        DropboxClientsManager::handleRedirectURL(url, [outcome](std::optional<QString> id, std::optional<QRXError> error) {
            *outcome = std::make_pair(id, error);
        });
        EXPECT_TRUE(waitUntil([outcome] { return outcome->has_value(); }, 10000));
        return outcome->value_or(std::make_pair(std::nullopt, std::nullopt));
    }
};

TEST_F(DropboxSignInTest, TheRedirectOfThePendingSignInLinksTheAccount)
{
    server.route("POST", QStringLiteral("/oauth2/token"),
                 json(R"({"access_token":"sl.new","refresh_token":"r.new","account_id":"dbid:NEW","expires_in":14400})"));
    const QUrl page = startSignIn(QStringList{QStringLiteral("files.content.write"), QStringLiteral("sharing.write")});
    const QUrlQuery query(page);
    EXPECT_EQ(page.path(), QStringLiteral("/oauth2/authorize"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("appkey123"));
    // The scopes travel as one parameter, separated by spaces.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("files.content.write sharing.write"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // This value ties a redirect to the sign-in that was started. The test has to hand it back,
    // and it works once: the repeated redirect at the end is refused.
    const QString state = query.queryItemValue(QStringLiteral("state"));
    ASSERT_FALSE(state.isEmpty());

    const auto [id, error] = redirect(QStringLiteral("code=the-code&state=") + state);
    EXPECT_EQ(id, QStringLiteral("dbid:NEW"));
    EXPECT_FALSE(error);
    // The token request has a form body, unlike the JSON calls, so it is parsed as a query string.
    const QUrlQuery form(QString::fromLatin1(requestsTo(QStringLiteral("/oauth2/token")).first().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("the-code"));
    // The proof key: the verifier sent with the code is the one whose S256 digest the sign-in
    // page was given as the challenge.
    const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
    // RFC 7636 sets these bounds of 43 and 128 characters for the verifier.
    EXPECT_GE(verifier.size(), 43);
    EXPECT_LE(verifier.size(), 128);
    // The challenge is the SHA-256 digest in the URL variant of Base64 without padding. Ordinary
    // Base64 could contain + or / and would not match.
    EXPECT_EQ(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded).toLatin1());
    // Full decoding is asked for because the secret contains reserved characters, which the
    // default decoding may leave as percent escapes.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded), QStringLiteral("appsecret+/456"));

    const std::shared_ptr<DropboxUserClient> client = DropboxClientsManager::authorizedClient(QStringLiteral("dbid:NEW"));
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->isAuthorized());
    // The tokens are kept with the access token's expiry, so that it is renewed in time.
    const std::optional<DropboxTokens> kept = DropboxTokenStore::load(QStringLiteral("dbid:NEW"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->refreshToken, QStringLiteral("r.new"));
    ASSERT_TRUE(kept->expiresAt);
    // The 60 seconds of slack cover the time between storing the tokens and this check.
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*kept->expiresAt)), 14400.0, 60.0);
    // The tokens are in the keychain, never in the user defaults file.
    ASSERT_EQ(keychain.store().items().size(), 1);
    EXPECT_TRUE(keychain.store().items().first().data.contains("sl.new"));
    QFile defaults(QRXUserDefaults::standardUserDefaults().filePath());
    // The defaults file may not exist yet; then there is nothing to search and the check is
    // skipped.
    if (defaults.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(defaults.readAll().contains("sl.new"));
    }

    // The same redirect a second time is refused.
    EXPECT_TRUE(redirect(QStringLiteral("code=the-code&state=") + state).second);
}

TEST_F(DropboxSignInTest, RedirectsThatAreNotAcceptedSendNoTokenRequest)
{
    struct Case
    {
        const char *name;
        bool withState;
        const char *query;
        qint64 code;
    };
    // Refusal by the user has a code of its own, -3, so a caller can tell it from a redirect that
    // does not fit the pending sign-in or lacks a code, which both give 401.
    const Case cases[] = {
        {"another state", false, "code=c&state=forged", 401},
        {"refused by the user", true, "error=access_denied&state=", -3},
        {"no code", true, "state=", 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts a new sign-in, so that an earlier redirect which used up its state
        // cannot affect this one.
        const QString state = QUrlQuery(startSignIn(std::nullopt)).queryItemValue(QStringLiteral("state"));
        // The state is appended to queries that end in "state="; the forged row brings its own and
        // ignores the real one.
        const auto [id, error] = redirect(QLatin1String(c.query) + (c.withState ? state : QString()));
        EXPECT_FALSE(id);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
    }
    // Checked after the loop, so it covers all the rows: each one is turned down before a code is
    // sent for exchange.
    EXPECT_TRUE(requestsTo(QStringLiteral("/oauth2/token")).isEmpty());
}

// The sign-in page keeps the address rule of every service address: HTTPS, or HTTP to loopback.
TEST_F(DropboxSignInTest, TheSignInPageKeepsTheAddressRule)
{
    struct Case
    {
        const char *base;
        bool opened;
    };
    for (const Case &c : {Case{"https://www.dropbox.example", true}, Case{"http://127.0.0.1:9", true},
                          Case{"http://localhost:9", true}, Case{"http://www.dropbox.example", false}}) {
        SCOPED_TRACE(c.base);
        QRXUserDefaults::standardUserDefaults().setObject(QString::fromLatin1(c.base),
                                                          QLatin1String(DropboxSettings::authorizeBaseURLKey));
        // A refused address shows as an empty URL, because the callback that would open the page
        // is not called.
        EXPECT_EQ(!startSignIn(std::nullopt).isEmpty(), c.opened);
    }
    // Takes the override away again so that later sign-ins do not use the last address of the
    // loop.
    QRXUserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(DropboxSettings::authorizeBaseURLKey));
}

TEST_F(DropboxSignInTest, UnlinkForgetsEveryAccount)
{
    // An account may be stored without a refresh token; it still counts as authorized.
    DropboxClientsManager::storeAccount(QStringLiteral("dbid:1"), QStringLiteral("t1"), QString());
    DropboxClientsManager::storeAccount(QStringLiteral("dbid:2"), QStringLiteral("t2"), QStringLiteral("r2"));
    EXPECT_EQ(DropboxClientsManager::authorizedClients().size(), 2);
    DropboxClientsManager::unlinkAndResetClients();
    EXPECT_TRUE(DropboxClientsManager::authorizedClients().isEmpty());
    EXPECT_FALSE(DropboxClientsManager::authorizedClient(QStringLiteral("dbid:1")));
    // Unlinking clears the stored tokens too, not just the clients held in memory.
    EXPECT_TRUE(keychain.store().items().isEmpty());
}

// The access token stays with the service: a redirect to another origin is not followed, for the
// calls and for the uploads, and the other site receives nothing.
TEST_F(DropboxClientTest, TheTokenStaysWithTheService)
{
    QRXLoopbackServer other;   // another port: another origin
    ASSERT_TRUE(other.isListening());
    // The other server answers any path with success, so a redirect that was followed would be
    // counted there instead of failing for lack of a route.
    other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, QByteArray("{}")); });
    const QByteArray elsewhere = other.url(QStringLiteral("/collect")).toEncoded();
    // The two statuses behave differently when followed: many clients repeat a 302 as a GET
    // without the body, while a 307 keeps the method and the body. The upload route below gets the
    // 307, where the file would go along.
    server.route("POST", QStringLiteral("/2/files/create_folder_v2"),
                 QRXLoopbackResponse::withStatus(302).header("Location", elsewhere));
    server.route("POST", QStringLiteral("/2/files/upload"), QRXLoopbackResponse::withStatus(307).header("Location", elsewhere));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();

    const DropboxReply<DropboxMetadata> created = wait<DropboxMetadata>(
        [&](auto done) { client()->createFolder(QStringLiteral("/Velmarine"), done); });
    EXPECT_FALSE(created.result);
    EXPECT_TRUE(created.requestError);
    DropboxCommitInfo commit;
    commit.path = QStringLiteral("/Velmarine/shot.png");
    const DropboxReply<DropboxMetadata> uploaded = wait<DropboxMetadata>(
        [&](auto done) { client()->upload(commit, DropboxFileRange{path, 0, 3}, {}, done); });
    EXPECT_FALSE(uploaded.result);
    ASSERT_TRUE(uploaded.requestError);
    // A redirect refused during an upload is reported like a loading failure, not as a 307 status.
    EXPECT_EQ(uploaded.requestError->domain(), QLatin1String(QRXURLErrorDomain));

    // One request for each call: the refused redirect is not tried again at the service either.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(other.requestCount(), 0);
    // Has entries to check only if the count above was wrong. As EXPECT does not end the test, it
    // then shows whether the token went along.
    for (const QRXLoopbackRequest &request : other.requests())
        EXPECT_FALSE(request.hasHeader("Authorization"));
}

} // namespace
