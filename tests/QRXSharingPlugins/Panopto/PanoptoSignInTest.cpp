/*
 * Exercises the Panopto sign-in from the PKCE helpers, token decoding and stored account up to the
 * full code exchange, with a loopback HTTP server, a fake workspace and an in-memory keychain
 * around it. The fixture's tests follow one path: authenticate opens an authorize URL, the state
 * is read back out of that URL, a redirect carrying it goes to parseUrl, and the token endpoint's
 * answer becomes the account. The sign-in host default must name the loopback server first,
 * because the exchange sends credentials to that host alone. State and verifier belong to one
 * PanoptoAPI instance and serve a single matching redirect.
 */
#include "PanoptoTestSupport.h"

#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharingPlugins/Panopto/PKCEGenerator.h>
#include <QRXSharingPlugins/Panopto/PanoptoAPI.h>
#include <QRXSharingPlugins/Panopto/PanoptoConstants.h>
#include <QRXSharingPlugins/Panopto/PanoptoJWT.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXHTTPTestPrinters.h>
#include <tests/support/QRXLoopbackServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// The same string has to be given to authenticate and to parseUrl, and the token request repeats
// it form-encoded as redirect_uri.
const QString kRedirect = QStringLiteral("velmarineframix://output/panopto/auth");

TEST(PKCEGeneratorTest, VerifierAndChallengeAreBase64UrlOfTheRightLength)
{
    const std::optional<QString> verifier = PKCEGenerator::getVerifier();
    ASSERT_TRUE(verifier);
    // 43 characters is what 32 bytes give in base64url without padding: 256 bits at 6 bits a
    // character is 42.7, rounded up.
    EXPECT_EQ(verifier->size(), 43);
    // A constant verifier would pass the length and alphabet checks, so a second call has to give
    // a different one.
    EXPECT_NE(*verifier, PKCEGenerator::getVerifier().value_or(QString()));
    for (QChar c : *verifier)
        EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) << int(c.unicode());
    // The published S256 example pair.
    EXPECT_EQ(PKCEGenerator::getCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The last letter lies outside ASCII. No challenge comes back for such a verifier, rather than
    // the hash of some chosen encoding of it.
    EXPECT_FALSE(PKCEGenerator::getCodeChallenge(QStringLiteral("caf\u00e9")));
}

TEST(PKCEGeneratorTest, SHA256OfKnownInputs)
{
    const std::pair<QByteArray, const char *> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"\xc3\xa9", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
    };
    // toHex writes lowercase digits, so the expected digests must be lowercase as well.
    for (const auto &[input, digest] : cases)
        EXPECT_EQ(PKCEGenerator::sha256Hash(input).toHex(), QByteArray(digest)) << input.toHex().constData();
}

TEST(PKCEGeneratorTest, FormEncodingKeepsOnlyLettersDigitsDashAndUnderscore)
{
    EXPECT_EQ(panoptoFormEncode(QStringLiteral("/Panopto/oauth2/connect/authorize")),
              QStringLiteral("%2FPanopto%2Foauth2%2Fconnect%2Fauthorize"));
    EXPECT_EQ(panoptoFormEncode(kRedirect), QStringLiteral("velmarineframix%3A%2F%2Foutput%2Fpanopto%2Fauth"));
    // The dot and the tilde are escaped here although ordinary URL encoding leaves them alone, so
    // QUrl's default percent-encoding would not give this result. A space becomes %20 and not a
    // plus sign, and a non-ASCII letter is escaped as its UTF-8 bytes, two of them here.
    EXPECT_EQ(panoptoFormEncode(QStringLiteral("a.b~c d_e-f\u00e9")), QStringLiteral("a%2Eb%7Ec%20d_e-f%C3%A9"));
}

TEST(PanoptoJWTTest, DecodesOnlyWellFormedTokens)
{
    const QString good = makeJWT({{QStringLiteral("sub"), QStringLiteral("u")}, {QStringLiteral("n"), 3}});
    const std::optional<PanoptoJWT> token = PanoptoJWT::decode(good);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->subject(), QStringLiteral("u"));
    EXPECT_FALSE(token->stringClaim(QStringLiteral("n")));   // a number is no string claim
    EXPECT_FALSE(token->stringClaim(QStringLiteral("missing")));

    // Valid JSON, but an array: a payload has to be an object to hold claims. The other entries
    // have the wrong number of dot-separated parts, characters outside the base64url alphabet, or
    // a payload that does not parse.
    const QByteArray array = QByteArray("[1,2]").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    for (const QString &bad : {QString(), QStringLiteral("abc"), QStringLiteral("a.b"), QStringLiteral("a.b.c.d"),
                               QStringLiteral("eyJ9.%%%.x"), QStringLiteral("x.") + QString::fromLatin1(array) + QStringLiteral(".s"),
                               QStringLiteral("x.bm90IGpzb24.s"), QString(70000, QLatin1Char('a'))})
        EXPECT_FALSE(PanoptoJWT::decode(bad)) << bad.left(40).toStdString();
}

TEST(PanoptoAccountTest, JSONNeedsAllSixKeys)
{
    // The site has an explicit port so that the round trip through JSON also proves that the port
    // is kept.
    const PanoptoAccount account = makeAccount(QUrl(QStringLiteral("https://site.example:8443")));
    const QByteArray json = account.toJSON();
    EXPECT_EQ(PanoptoAccount::fromJSON(json), account);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and does not
    // depend on the order in which toJSON inserts them.
    EXPECT_EQ(object.keys(), (QStringList{"accessToken", "baseUrl", "refreshToken", "tokenType", "userId", "userName"}));
    for (const QString &key : object.keys()) {
        // Works on a copy, so each round lacks exactly one key and a failure points to that key.
        QJsonObject without = object;
        without.remove(key);
        EXPECT_FALSE(PanoptoAccount::fromJSON(QJsonDocument(without).toJson())) << key.toStdString();
    }
    EXPECT_FALSE(PanoptoAccount::fromJSON("not json"));
}

// The stored site receives the tokens: only an address the web outputs may send credentials to is
// taken from the keychain.
TEST(PanoptoAccountTest, StoredSiteMustBeSecureOrLoopback)
{
    // Plain http passes for the two loopback hosts and fails for a remote one. The last entry
    // begins with the loopback address but is a name below site.example, so a check that compared
    // only the start of the host would wrongly load it.
    const struct
    {
        const char *site;
        bool loaded;
    } cases[] = {
        {"https://site.example", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"http://site.example", false},
        {"ftp://site.example", false},
        {"http://127.0.0.1.site.example", false},
    };
    for (const auto &c : cases) {
        const QByteArray json = makeAccount(QUrl(QString::fromLatin1(c.site))).toJSON();
        EXPECT_EQ(PanoptoAccount::fromJSON(json).has_value(), c.loaded) << c.site;
    }
}

class PanoptoSignInTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, which would otherwise wait for answers from a
        // server that is not there. TearDown still runs.
        ASSERT_TRUE(server.isListening());
        // The sign-in host is the site whose token endpoint receives the client's credentials.
        QRXUserDefaults::standardUserDefaults().setObject(server.baseURL().authority(),
                                                          PanoptoConstants::signInHostKey());
        api = std::make_shared<PanoptoAPI>();
        api->setAuthenticationCompletion([this] { ++notifications; });
    }

    void TearDown() override
    {
        // The defaults outlive the fixture. A key left behind would point a later test at the port
        // of a server that is gone.
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(PanoptoConstants::signInHostKey());
    }

    // Starts a sign-in and answers with the state of the authorize URL that was opened.
    QString startSignIn()
    {
        api->authenticate(kRedirect);
        const QList<QUrl> opened = workspace.workspace().openedURLs();
        // Callers get an empty state when no URL was opened; calling last() on an empty list is
        // not allowed.
        if (opened.isEmpty())
            return {};
        // The newest URL is taken because a test may start several sign-ins, and the fake
        // workspace keeps the earlier ones in its list.
        const QUrlQuery outer(opened.last());
        // The state sits two levels down: redirectParams is itself a whole query, escaped into one
        // value of the outer query. Full decoding removes the outer layer, and the result is then
        // parsed as a query of its own.
        const QUrlQuery inner(outer.queryItemValue(QStringLiteral("redirectParams"), QUrl::FullyDecoded));
        return inner.queryItemValue(QStringLiteral("state"));
    }

    // Parameters go after the "#", where parseUrl looks for them; the same parameters in the query
    // part are refused.
    QUrl redirect(const QString &fragment) const { return QUrl(kRedirect + QLatin1Char('#') + fragment); }

    // Runs parseUrl and waits for its one completion.
    std::pair<bool, std::optional<QRXError>> parse(const QUrl &url)
    {
        int calls = 0;
        std::optional<QRXError> error;
        // The completion may run before parseUrl returns, as it can for a refused redirect, or
        // later from the event loop once the server has answered. Its captures are locals of this
        // function, which is why the function must wait for it before returning.
        const bool started = api->parseUrl(url, kRedirect, [&](const std::optional<QRXError> &e) {
            ++calls;
            error = e;
        });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 5000));
        // One more round of events gives a mistaken second completion the chance to arrive before
        // the calls are counted. The checks are EXPECT and not ASSERT because ASSERT cannot be
        // used in a function that returns a value.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return {started, error};
    }

    // Must be called before the redirect is parsed, because parsing sends the token request at
    // once. The access token given here is the endpoint's, which may differ from the one in the
    // redirect.
    void answerTokens(const QString &accessToken)
    {
        server.route("POST", QStringLiteral("/Panopto/oauth2/connect/token"),
                     QRXLoopbackResponse::json(200, tokenAnswer(accessToken)));
    }

    // Members are destroyed in reverse order, so api goes first, while the server and both fakes
    // still exist. Moving api above them would let it outlive what it works with.
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    QRXLoopbackServer server;
    std::shared_ptr<PanoptoAPI> api;
    int notifications = 0;
};

// Domain and code are written out instead of being taken from PanoptoError, so changing either of
// them makes these tests fail.
const QRXError kAuthenticationFailed(QStringLiteral("QRXSharing.PanoptoError"), 3);

TEST_F(PanoptoSignInTest, AuthorizeURLGoesThroughTheCentralSignInPage)
{
    // The fixture's api already exists at this point. Finding the new authority in the URL shows
    // that the host is read when authenticate runs, not when the instance is built.
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("central.example:8443"),
                                                      PanoptoConstants::signInHostKey());
    api->authenticate(kRedirect);
    QRXUserDefaults::standardUserDefaults().removeObjectForKey(PanoptoConstants::signInHostKey());
    ASSERT_EQ(workspace.workspace().openedURLs().size(), 1);
    const QUrl url = workspace.workspace().openedURLs().first();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.authority(), QStringLiteral("central.example:8443"));
    // Compared in encoded form, because "client_id%3D" shows that the inner query is escaped as
    // one value. Unescaped, its "&" characters would turn the inner parameters into outer ones.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(
        QStringLiteral("/?destination=%2FPanopto%2Foauth2%2Fconnect%2Fauthorize&redirectParams=client_id%3D")));
    const QUrlQuery inner(QUrlQuery(url).queryItemValue(QStringLiteral("redirectParams"), QUrl::FullyDecoded));
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("client_id")), PanoptoConstants::clientId());
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), kRedirect);
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("response_type"), QUrl::FullyDecoded), QStringLiteral("code token"));
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // The URL carries the challenge alone; the verifier stays in the instance until the exchange
    // sends it to the token endpoint.
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("code_challenge")),
              PKCEGenerator::getCodeChallenge(api->codeVerifier().value_or(QString())));
    QStringList scopes = inner.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(QLatin1Char(' '));
    // The order of scopes in the request has no meaning, so they are sorted before the comparison.
    scopes.sort();
    EXPECT_EQ(scopes, (QStringList{"api", "offline_access", "openid", "profile"}));
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("state")).size(), 43);
}

TEST_F(PanoptoSignInTest, CodeExchangeStoresTheAccountAndNotifies)
{
    const QString state = startSignIn();
    // Copied now because parsing the redirect clears it, and the request body is compared with it
    // afterwards.
    const QString verifier = api->codeVerifier().value_or(QString());
    ASSERT_EQ(verifier.size(), 43);
    // The endpoint's token names user-7 and Grace, while the redirect's token has siteToken's
    // defaults, user-1 and Ada Example. The account checks below thereby prove that the user comes
    // from the endpoint's answer.
    answerTokens(siteToken(server.url(QStringLiteral("/Panopto")), QStringLiteral("user-7"), QStringLiteral("Grace")));
    // arg with two strings fills the two lowest markers, %1 and %2. The "%20" in the last code
    // counts as a higher marker and is left alone, so the redirect really holds an escaped space.
    const QUrl signedIn = redirect(QStringLiteral("state=%1&token_type=Bearer&code=first&access_token=%2&code=c%201")
                                       .arg(state, siteToken(server.url(QStringLiteral("/Panopto")))));
    // Asking does not use anything up: the same redirect is still accepted by the parse that
    // follows.
    EXPECT_TRUE(api->awaitsRedirect(signedIn));
    const auto [started, error] = parse(signedIn);
    EXPECT_TRUE(started);
    EXPECT_FALSE(error.has_value());
    ASSERT_TRUE(api->account());
    EXPECT_EQ(api->account()->userId, QStringLiteral("user-7"));
    EXPECT_EQ(api->account()->userName, QStringLiteral("Grace"));
    // The token's audience ends in /Panopto, yet the account keeps the bare site without that
    // path.
    EXPECT_EQ(api->account()->baseUrl, server.baseURL());
    EXPECT_EQ(notifications, 1);

    ASSERT_EQ(server.requests().size(), 1);
    const QRXLoopbackRequest request = server.requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/Panopto/oauth2/connect/token"));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(request.header("Authorization"),
              "Basic " + (PanoptoConstants::clientId() + ":" + PanoptoConstants::clientSecret()).toUtf8().toBase64());
    // The later "code" wins; the verifier is the one of the sign-in.
    EXPECT_EQ(request.body, "grant_type=authorization_code&code=c%201&redirect_uri="
                                + panoptoFormEncode(kRedirect).toUtf8() + "&code_verifier=" + verifier.toUtf8());

    // The redirect used up the sign-in's state and verifier: taken again, it is refused unsent.
    EXPECT_FALSE(api->codeVerifier());
    EXPECT_FALSE(api->awaitsRedirect(signedIn));
    const auto [again, refused] = parse(signedIn);
    EXPECT_FALSE(again);
    EXPECT_EQ(refused, kAuthenticationFailed);
    EXPECT_EQ(server.requests().size(), 1);

    const QList<QRXMemoryKeyChainBackend::Item> items = keychain.store().items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().service, QStringLiteral("Panopto Account"));
    EXPECT_EQ(items.first().account, QStringLiteral("Panopto Account"));
    // The keychain data is the account's JSON, so the item must decode to the very account held in
    // memory.
    EXPECT_EQ(PanoptoAccount::fromJSON(items.first().data), api->account());

    // A new instance reads it back.
    EXPECT_EQ(std::make_shared<PanoptoAPI>()->account(), api->account());
}

// Only a redirect with the sign-in's state answers it, once; one without the code or the access
// token fails it. Any other redirect fails at once and leaves the sign-in waiting.
TEST_F(PanoptoSignInTest, RedirectsWithoutWhatIsNeededFailAtOnce)
{
    const QString token = siteToken(server.baseURL());
    // The two flags are independent. "Code=c" with the right state is not started, since the name
    // does not match "code", yet it uses up the sign-in. The token cut in two is started, since a
    // code and some access token are present, and fails when that token is decoded.
    struct Case
    {
        const char *name;
        std::function<QUrl(const QString &state)> url;
        bool started;
        bool answersTheSignIn;   // it carries the state: the sign-in's state and verifier are used up
    };
    // A fragment, with the state of the sign-in where it holds "{state}".
    const auto with = [&](const QString &fragment) {
        // The fragment is captured by value because the returned function runs after this call has
        // ended; a reference to the parameter would dangle.
        return [this, fragment](const QString &state) {
            return redirect(QString(fragment).replace(QStringLiteral("{state}"), state));
        };
    };
    const Case cases[] = {
        {"no fragment", [](const QString &) { return QUrl(kRedirect); }, false, false},
        {"code in the query",
         [&](const QString &state) {
             return QUrl(kRedirect + QStringLiteral("?code=c&access_token=") + token + QStringLiteral("&state=") + state);
         },
         false, false},
        {"missing state", with(QStringLiteral("code=c&access_token=") + token), false, false},
        {"other state", with(QStringLiteral("code=c&access_token=") + token + QStringLiteral("&state=forged")), false, false},
        {"empty state", with(QStringLiteral("code=c&access_token=") + token + QStringLiteral("&state=")), false, false},
        {"names are exact", with(QStringLiteral("Code=c&access_token=") + token + QStringLiteral("&state={state}")), false, true},
        {"value with =", with(QStringLiteral("code=c&access_token=") + token + QStringLiteral("=x&state={state}")), false, true},
        // "%26" becomes "&": the token is cut in two and is no JWT any more.
        {"encoded & splits",
         with(QStringLiteral("code=c&access_token=") + token.left(10) + QStringLiteral("%26") + token.mid(10)
              + QStringLiteral("&state={state}")),
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh sign-in, since a case that carries the state uses up the one
        // before it. A sign-in still waiting from an earlier case is replaced by the new one.
        const QString state = startSignIn();
        const QUrl url = c.url(state);
        EXPECT_EQ(api->awaitsRedirect(url), c.answersTheSignIn);
        const auto [started, error] = parse(url);
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(error, kAuthenticationFailed);
        EXPECT_EQ(api->codeVerifier().has_value(), !c.answersTheSignIn);
        // A redirect with nothing but the state is enough to ask whether the sign-in still waits,
        // since awaitsRedirect does not require a code or a token.
        EXPECT_EQ(api->awaitsRedirect(redirect(QStringLiteral("state=") + state)), !c.answersTheSignIn);
    }
    // Nothing was sent for any case, not even for the one reported as started.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(api->account());
}

TEST_F(PanoptoSignInTest, ExchangeFailsWithoutAStartedSignInOrAUsableSite)
{
    // No sign-in started in this instance: no state to match, so nothing is read or sent.
    auto [started, error] = parse(redirect(QStringLiteral("code=c&access_token=%1&state=s").arg(siteToken(server.baseURL()))));
    EXPECT_FALSE(started);
    EXPECT_EQ(error, kAuthenticationFailed);

    const QJsonArray audiences{server.baseURL().toString()};
    QUrl otherPort = server.baseURL();
    // Takes a port that differs from the server's: 1, or 2 should the server itself listen on 1.
    // Scheme and host stay equal, so the refusal rests on the port alone.
    otherPort.setPort(server.port() == 1 ? 2 : 1);
    // The first token names the right site, but as a JSON array, and a string claim is needed; the
    // second has no audience at all. The rest name another site or are no token.
    const QString tokens[] = {
        makeJWT({{QStringLiteral("aud"), audiences}}),
        makeJWT({{QStringLiteral("sub"), QStringLiteral("u")}}),
        siteToken(QUrl(QStringLiteral("http://site.example"))),   // credentials never go in the clear
        // The client's credentials go to the configured sign-in host only, whatever site the
        // redirect names.
        siteToken(QUrl(QStringLiteral("https://site.example"))),
        siteToken(otherPort),
        QStringLiteral("not-a-token"),
    };
    for (const QString &token : tokens) {
        const QString state = startSignIn();
        std::tie(started, error) = parse(redirect(QStringLiteral("code=c&access_token=%1&state=%2").arg(token, state)));
        // Started is true because state, code and token are all present. The failure comes
        // afterwards, when the token's site is judged, and still before any request is sent.
        EXPECT_TRUE(started);
        EXPECT_EQ(error, kAuthenticationFailed);
    }
    // The public code exchange needs a started sign-in's verifier too, and uses it up.
    startSignIn();
    int calls = 0;
    api->authenticate(QStringLiteral("c"), siteToken(QUrl(QStringLiteral("https://site.example"))), kRedirect,
                      [&](const std::optional<QRXError> &e) {
                          ++calls;
                          error = e;
                      });
    // Checked without waiting: for a site that is refused, the completion runs before authenticate
    // returns.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, kAuthenticationFailed);
    EXPECT_FALSE(api->codeVerifier());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PanoptoSignInTest, TokenAnswersThatGiveNoAccountKeepTheEarlierOne)
{
    const PanoptoAccount earlier = makeAccount(server.baseURL());
    // Setting an account directly does not call the authentication completion, so the count at the
    // end of this test can be zero.
    api->setAccount(earlier);
    const QString redirectToken = siteToken(server.baseURL());
    struct Case { const char *name; QRXLoopbackResponse answer; std::optional<QRXError> error; };
    // Each row fails at another stage: a readable answer whose token lacks the name an account
    // needs, an answer missing a required field, and a refused request. The last two keep the
    // error of the layer that raised it instead of becoming an authentication failure.
    const Case cases[] = {
        {"no name claim", QRXLoopbackResponse::json(200, tokenAnswer(makeJWT({{QStringLiteral("aud"), server.baseURL().toString()},
                                                                               {QStringLiteral("sub"), QStringLiteral("u")}}))),
         kAuthenticationFailed},
        {"no id_token", QRXLoopbackResponse::json(200, R"({"access_token":"a","expires_in":1,"token_type":"B","refresh_token":"r"})"),
         QRXError(QStringLiteral("QRXSharing.RequestError"), qint64(RequestError::dataDecodingError))},
        {"refused", QRXLoopbackResponse::withStatus(400), QRXError(QStringLiteral("QRXSharing.HTTPResponseError"), 400)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", QStringLiteral("/Panopto/oauth2/connect/token"), c.answer);
        const QString state = startSignIn();
        const auto [started, error] = parse(redirect(QStringLiteral("code=c&access_token=%1&state=%2").arg(redirectToken, state)));
        EXPECT_TRUE(started);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(api->account(), earlier);
    }
    EXPECT_EQ(notifications, 0);
}

TEST_F(PanoptoSignInTest, RefreshOutcomes)
{
    // failedStatus is the status of the API call that went wrong, and answer is what the token
    // endpoint then says to the refresh. A 401 or 403 leads to a refresh; another status such as
    // 404 goes back to the caller without one.
    struct Case
    {
        const char *name;
        QRXLoopbackResponse answer;
        qint64 failedStatus;                  // the refused call's status
        std::optional<PanoptoFailure> expected;
        bool signedIn;
    };
    const HTTPResponseError status500(500);
    // In the second row a 403 starts the refresh, the refresh gets 500, and the caller sees 500
    // with the account kept. In the third the refresh itself is refused with 400, which removes
    // the account.
    const Case cases[] = {
        {"renewed", QRXLoopbackResponse::json(200, tokenAnswer(siteToken(server.baseURL()), QStringLiteral("refresh-9"))), 401,
         std::nullopt, true},
        {"server error keeps the account", QRXLoopbackResponse::withStatus(500), 403, PanoptoFailure(status500), true},
        {"refused signs out", QRXLoopbackResponse::withStatus(400), 401, PanoptoFailure(PanoptoError::authenticationFailed), false},
        {"other status is passed on", QRXLoopbackResponse::withStatus(200), 404, PanoptoFailure(HTTPResponseError(404)), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from refresh-1, which the body check below expects, and the refused row
        // leaves no account for the next one.
        api->setAccount(makeAccount(server.baseURL()));
        server.clearRequests();
        server.route("POST", QStringLiteral("/Panopto/oauth2/connect/token"), c.answer);
        bool done = false;
        std::optional<PanoptoFailure> result;
        api->handleErrorResponse(HTTPResponseError(c.failedStatus), [&](std::optional<PanoptoFailure> failure) {
            result = failure;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(api->account().has_value(), c.signedIn);
        if (c.failedStatus == 401 || c.failedStatus == 403) {
            ASSERT_EQ(server.requestCount(), 1);
            EXPECT_EQ(server.requests().first().body, "grant_type=refresh_token&refresh_token=refresh-1");
        } else {
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
    // Relies on the row order: the last row made no refresh and kept its account, so the pointer
    // is set and the token is still the original. A signing-out row placed last would make this
    // line dereference nothing.
    EXPECT_EQ(api->account()->refreshToken, QStringLiteral("refresh-1"));

    api->setAccount(std::nullopt);
    std::optional<PanoptoFailure> result;
    api->handleErrorResponse(HTTPResponseError(401), [&](std::optional<PanoptoFailure> failure) { result = failure; });
    // Without an account there is nothing to refresh, and the completion runs before
    // handleErrorResponse returns, so no wait is needed.
    EXPECT_EQ(result, PanoptoFailure(PanoptoError::notSignedIn));
}

TEST_F(PanoptoSignInTest, SignOutDeletesTheItemAndNotifiesEvenWithoutAnAccount)
{
    // Service and account names equal those under which a sign-in stores its item; otherwise
    // neither the new instance nor signOut would find it.
    keychain.store().add({QStringLiteral("Panopto Account"), QStringLiteral("Panopto Account"), QString()}, "garbage");
    // An item that does not decode gives no account and stays until the next save or sign-out.
    auto reloaded = std::make_shared<PanoptoAPI>();
    EXPECT_FALSE(reloaded->account());
    EXPECT_EQ(keychain.store().items().size(), 1);

    // This instance has no account of its own, yet signOut deletes the stored item and calls the
    // completion once.
    api->signOut();
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(api->account());
}

} // namespace
