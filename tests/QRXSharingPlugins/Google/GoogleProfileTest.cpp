/*
 * Checks the rules beneath the Drive and YouTube outputs: which addresses are accepted, how
 * profiles are saved, which keychain items they own, how a browser sign-in ends and where the
 * access token travels. Tests of plain values need no fixture, while the others run on the
 * loopback server, the in-memory keychain and the recording workspace. A sign-in takes two calls
 * in a fixed order: the first opens the page, the second hands back a redirect that has to carry
 * that page's state. The Drive uploader and the YouTube manager are shared by the process, so
 * tests that put an authorizer on them end with it removed.
 */
#include "GoogleTestFixture.h"

#include <QRXSharing/Google/GoogleAuthorization.h>
#include <QRXSharing/Google/GoogleOAuthClient.h>
#include <QRXSharing/Google/GoogleRESTClient.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveAPIUploader.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveProfile.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveViewController.h>
#include <QRXSharingPlugins/YouTube/YouTubeProfile.h>
#include <QRXSharingPlugins/YouTube/YouTubeServiceAPI.h>
#include <QRXSharingPlugins/YouTube/YouTubeViewController.h>

namespace qrx::test {
namespace {

GoogleAuthorizationPtr authorizationFor(const QString &email)
{
    // The user ID is derived from the e-mail, so different accounts get different IDs, and the
    // expiry is a null QDateTime.
    return std::make_shared<GoogleAuthorization>(QStringLiteral("at"), QStringLiteral("rt"), QDateTime(), email,
                                                 QStringLiteral("id-") + email);
}

TEST(GoogleSettings, RedirectReversesTheClientIdentifiersLabels)
{
    // The identifier is split at its dots only: "123-abc", "apps", "example", "com" turn into
    // "com.example.apps.123-abc", with the hyphen untouched. The result becomes the scheme of the
    // address, followed by a path with a single slash.
    EXPECT_EQ(GoogleSettings::redirectURLForClientID(QStringLiteral("123-abc.apps.example.com")),
              QStringLiteral("com.example.apps.123-abc:/oauthredirect"));
}

TEST(GoogleSettings, OnlyHTTPSOrLoopbackHTTPIsSentTo)
{
    // HTTPS passes for an ordinary host. Plain HTTP passes for loopback, by number or by name and
    // with or without a port. The ftp row shows that a loopback host does not excuse another
    // scheme.
    const struct { const char *url; bool allowed; } cases[] = {
        {"https://www.example.com/drive", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://www.example.com/drive", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GoogleSettings::endpointURL(QLatin1String(c.url)).has_value(), c.allowed) << c.url;
}

TEST(GoogleDriveProfileForm, DictionaryFormHoldsOnlyWhatIsSet)
{
    // A newly constructed profile has the dialog preference set to true, so that one entry is
    // written while the unset ID, folder and e-mail are left out.
    EXPECT_EQ(GoogleDriveProfile().serializeToDictionary(), (QVariantMap{{QStringLiteral("openDialogPref"), true}}));
    EXPECT_EQ(GoogleDriveProfile::defaultProfile()->serializeToDictionary(), (QVariantMap{{QStringLiteral("openDialogPref"), true}}));
    // Reading an empty dictionary does not bring in the constructor's default. The preference
    // stays unset, reads as false and is not written, so an empty stored profile stays empty.
    EXPECT_EQ(GoogleDriveProfile::profileWithDictionary(QVariantMap())->serializeToDictionary(), QVariantMap());
    EXPECT_FALSE(GoogleDriveProfile(QVariantMap()).openDialogPref());

    // The preference is false here and must still be written: what counts is whether a value is
    // set, not whether it is true.
    const QVariantMap full{{QStringLiteral("guid"), QStringLiteral("G")},
                           {QStringLiteral("defaultFolderID"), QStringLiteral("folder-1")},
                           {QStringLiteral("openDialogPref"), false},
                           {QStringLiteral("userEmail"), QStringLiteral("a@example.com")}};
    EXPECT_EQ(GoogleDriveProfile(full).serializeToDictionary(), full);
}

TEST(GoogleDriveProfileForm, FolderIDIsInvalidForUnsetEmptyAndBad)
{
    // Unset and empty count as invalid alike, and so does the literal text "bad". No server is set
    // up for this test, so the answer depends on the ID alone.
    const struct { std::optional<QString> id; bool invalid; } cases[] = {
        {std::nullopt, true}, {QString(), true}, {QStringLiteral("bad"), true},
        {QStringLiteral("root"), false}, {QStringLiteral("0Bxyz"), false},
    };
    for (const auto &c : cases) {
        GoogleDriveProfile profile;
        profile.setDefaultFolderID(c.id);
        EXPECT_EQ(profile.folderIDIsInvalid(), c.invalid) << c.id.value_or(QStringLiteral("<unset>")).toStdString();
    }
}

TEST(YouTubeProfileForm, FlagsAreAlwaysWrittenUnderTheirShortNames)
{
    // Unlike the Drive profile's preference, both flags are written even when nothing has set
    // them, so a saved YouTube profile has at least these two entries.
    EXPECT_EQ(YouTubeProfile().serializeToDictionary(),
              (QVariantMap{{QStringLiteral("shownLegalText"), false}, {QStringLiteral("uploadWithoutPrompt"), false}}));
    // The stored key is shorter than the accessor's name. Writing under the accessor's name would
    // make the setting unreadable to the next load, which looks for the short key.
    YouTubeProfile read(QVariantMap{{QStringLiteral("uploadWithoutPrompt"), true}, {QStringLiteral("shareAccess"), 2}});
    EXPECT_TRUE(read.uploadWithoutPrompting());
    EXPECT_EQ(read.shareAccess(), 2);
    const QVariantMap written = read.serializeToDictionary();
    EXPECT_EQ(written.value(QStringLiteral("uploadWithoutPrompt")), QVariant(true));
    EXPECT_FALSE(written.contains(QStringLiteral("uploadWithoutPrompting")));
}

// A stored profile of each output, as its profile file holds it under "profileDict": read through
// the profile class the file names and written back, it gives the same property list byte for
// byte. The classes keep the names that profile files and the host look them up by.
TEST(GoogleProfileFiles, AStoredProfileLoadsAndSavesUnchanged)
{
    // Builds the pairs that QVariantMap's initializer list takes, with each value held as a
    // QVariant so that booleans, integers and text keep their types.
    const auto entry = [](const char *key, const QVariant &value) { return std::pair{QString::fromLatin1(key), value}; };
    const struct
    {
        // Holding the class object lets the loop create either kind of profile without naming its
        // C++ type.
        const QRXProfileClass &profileClass;
        const char *className;
        // YouTube rows have to contain both flags, because the profile adds them when it writes
        // and a row without them would come back longer. A Drive row may be empty.
        QVariantMap stored;
    } cases[] = {
        {GoogleDriveProfile::staticClass(), "GoogleDriveProfile",
         QVariantMap{entry("guid", QStringLiteral("G-1")), entry("defaultFolderID", QStringLiteral("folder-1")),
                     entry("openDialogPref", false), entry("userEmail", QStringLiteral("a@example.com"))}},
        {GoogleDriveProfile::staticClass(), "GoogleDriveProfile", QVariantMap{entry("openDialogPref", true)}},
        {GoogleDriveProfile::staticClass(), "GoogleDriveProfile", QVariantMap{}},
        {YouTubeProfile::staticClass(), "YouTubeProfile",
         QVariantMap{entry("guid", QStringLiteral("Y-1")), entry("userEmail", QStringLiteral("a@example.com")),
                     entry("shareAccess", qint64(2)), entry("shownLegalText", true), entry("uploadWithoutPrompt", true)}},
        {YouTubeProfile::staticClass(), "YouTubeProfile",
         QVariantMap{entry("shownLegalText", false), entry("uploadWithoutPrompt", false)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        // These bytes are the reference for the comparison at the end. QVariantMap keeps its keys
        // sorted, so the order of entries in the table does not matter, but a value that changed
        // type, such as false turning into 0, would give different bytes.
        const QRXResult<QByteArray> file = QRXPropertyList::serialize(c.stored, QRXPropertyList::Format::XML);
        ASSERT_TRUE(file);
        const QRXResult<QVariant> read = QRXPropertyList::deserialize(file.value());
        ASSERT_TRUE(read);
        const QRXProfilePtr profile = c.profileClass.profileWithDictionary(read.value().toMap());
        ASSERT_NE(profile, nullptr);
        // The name is asked of the created object, which shows that the factory made a profile of
        // the expected class and not just some profile.
        EXPECT_EQ(profile->qrxClass().name(), QLatin1String(c.className));
        const QRXResult<QByteArray> written =
            QRXPropertyList::serialize(profile->serializeToDictionary(), QRXPropertyList::Format::XML);
        ASSERT_TRUE(written);
        EXPECT_EQ(written.value(), file.value());
    }
    EXPECT_EQ(GoogleDriveViewController::staticClass().name(), QStringLiteral("GoogleDriveViewController"));
    EXPECT_EQ(YouTubeViewController::staticClass().name(), QStringLiteral("YouTubeViewController"));
}

// Each output's own keychain items: storing again, Drive replaces its item (removes it, then adds
// it anew, so it comes last), YouTube writes over its item where it is. A YouTube sign-out forgets
// the account and the notice, and leaves Drive alone.
TEST_F(GoogleServiceTest, EachOutputKeepsItsOwnKeychainItems)
{
    // Lists the service names in the order the store holds them, since that order is what tells a
    // replaced item from one written in place.
    const auto services = [this] {
        QStringList names;
        for (const QRXMemoryKeyChainBackend::Item &item : keychain.store().items())
            names.append(item.service);
        return names;
    };
    const QString drive = QStringLiteral("Framix.googledrive:a@example.com");
    const QString youTube = QStringLiteral("Framix.youtube:a@example.com");
    GoogleDriveProfile driveProfile;
    YouTubeProfile youTubeProfile;
    driveProfile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    youTubeProfile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    EXPECT_EQ(services(), (QStringList{drive, youTube}));
    driveProfile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    EXPECT_EQ(services(), (QStringList{youTube, drive}));
    // YouTube's item is now the first. Removing and adding it would move it behind Drive's, so the
    // unchanged order shows that it was overwritten where it stood.
    youTubeProfile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    EXPECT_EQ(services(), (QStringList{youTube, drive}));

    // Both shared services receive an authorizer before the sign-out, so that one losing it and
    // the other keeping it can both be observed.
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(authorizationFor(QStringLiteral("x@example.com")));
    YouTubeServiceAPI::sharedManager().updateAuthorizer(authorizationFor(QStringLiteral("x@example.com")));
    // This profile knows the account by e-mail only, so its token has to come from the keychain
    // item stored through the other YouTube profile.
    YouTubeProfile signedIn(QVariantMap{{QStringLiteral("userEmail"), QStringLiteral("a@example.com")},
                                        {QStringLiteral("shownLegalText"), true}});
    // Without a token at this point, the null token after the sign-out would prove nothing.
    ASSERT_NE(signedIn.authToken(), nullptr);
    signedIn.signOut();
    EXPECT_FALSE(signedIn.shownLegalText());
    EXPECT_EQ(signedIn.userEmail(), std::nullopt);
    EXPECT_EQ(signedIn.authToken(), nullptr);
    EXPECT_FALSE(YouTubeServiceAPI::sharedManager().canAuthorize());
    EXPECT_TRUE(GoogleDriveAPIUploader::sharedUploader().canAuthorize()) << "YouTube's sign-out leaves Drive's uploader";
    // Both items belong to the same e-mail, so the service prefix is what keeps Drive's item from
    // being removed along with YouTube's.
    EXPECT_EQ(services(), QStringList{drive});
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(nullptr);
}

// Starts each test without a stored account list. The base fixture removes the service settings
// afterwards but not this key, so names could pass from one test to the next.
class GoogleProfileKeychainTest : public GoogleServiceTest
{
protected:
    void SetUp() override
    {
        GoogleServiceTest::SetUp();
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(GoogleDriveProfile::accountListKey));
    }
};

TEST_F(GoogleProfileKeychainTest, AuthorizationIsStoredOncePerAccountAndNeverReadWithoutAnEmail)
{
    GoogleDriveProfile profile;
    // Asking for a token without an e-mail gives null and leaves no item behind in the keychain.
    EXPECT_EQ(profile.authToken(), nullptr);
    EXPECT_TRUE(keychain.store().items().isEmpty());

    // The profile was given no e-mail, so the account in the item's name comes from the
    // authorization. Storing it a second time must still leave one item.
    profile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    profile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    ASSERT_EQ(keychain.store().items().size(), 1);
    EXPECT_EQ(keychain.store().items().first().service, QStringLiteral("Framix.googledrive:a@example.com"));
    // Searches the raw stored bytes, so an item that exists but lost its access token while being
    // written is noticed.
    EXPECT_FALSE(keychain.store().items().first().data.contains("\"access_token\":\"\""));

    // A second profile with nothing but the e-mail must reach the same item, which shows that the
    // token was stored and not just remembered by the first object.
    GoogleDriveProfile other(QVariantMap{{QStringLiteral("userEmail"), QStringLiteral("a@example.com")}});
    ASSERT_NE(other.authToken(), nullptr);
    EXPECT_EQ(other.authToken()->refreshToken(), QStringLiteral("rt"));
}

TEST_F(GoogleProfileKeychainTest, AccountListAddsANameOnce)
{
    GoogleDriveProfile profile;
    profile.setUserEmail(QStringLiteral("a@example.com"));
    profile.addToAccountList();
    profile.addToAccountList();
    // The list holds keychain names rather than bare e-mails, so an entry can be used directly to
    // look up the account's item.
    EXPECT_EQ(GoogleDriveProfile::accountList(), QStringList{QStringLiteral("Framix.googledrive:a@example.com")});
}

TEST_F(GoogleProfileKeychainTest, DriveSignOutForgetsTheAccountAndAlwaysClearsTheUploader)
{
    GoogleDriveAPIUploader &uploader = GoogleDriveAPIUploader::sharedUploader();
    GoogleDriveProfile signedOut;
    uploader.updateAuthorizer(authorizationFor(QStringLiteral("x@example.com")));
    // The profile has no account to forget, yet the shared uploader still loses its authorizer,
    // even though that belongs to another account.
    signedOut.signOut();
    EXPECT_FALSE(uploader.canAuthorize());
    EXPECT_TRUE(GoogleDriveProfile::accountList().isEmpty());

    // Now e-mail, token and list entry are all present, so the removal of each one can be seen.
    GoogleDriveProfile profile;
    profile.setUserEmail(QStringLiteral("a@example.com"));
    profile.setAuthToken(authorizationFor(QStringLiteral("a@example.com")));
    profile.addToAccountList();
    profile.signOut();
    EXPECT_EQ(profile.userEmail(), std::nullopt);
    EXPECT_TRUE(GoogleDriveProfile::accountList().isEmpty());
    EXPECT_TRUE(keychain.store().items().isEmpty());
}

TEST_F(GoogleProfileKeychainTest, YouTubeSignOutWithoutAnEmailChangesNothing)
{
    YouTubeProfile profile;
    profile.setShownLegalText(true);
    YouTubeServiceAPI::sharedManager().updateAuthorizer(authorizationFor(QStringLiteral("x@example.com")));
    // Without an e-mail this sign-out leaves the notice flag and the shared manager as they were,
    // whereas Drive's clears its uploader in the same situation.
    profile.signOut();
    EXPECT_TRUE(profile.shownLegalText());
    EXPECT_TRUE(YouTubeServiceAPI::sharedManager().canAuthorize());
    // The sign-out left the authorizer in place, so the test has to take it off the shared manager
    // itself.
    YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
}

// The browser sign-in of both outputs, completed through the host's redirect hand-back.
class GoogleSignInTest : public GoogleServiceTest
{
protected:
    // Runs a sign-in of the profile and hands back `redirect`; the error the waiter got.
    template <class Profile>
    std::optional<QRXError> signIn(Profile &profile, const std::function<QUrl()> &redirect)
    {
        // The outer optional tells whether the handler ran and the inner one whether it got an
        // error, so a success is a filled outer value around an empty inner one.
        std::optional<std::optional<QRXError>> hostHeard;
        profile.authFlowWithCompletionHandler([&](std::optional<QVariantMap>, std::optional<QRXError> error) { hostHeard = error; });
        std::optional<std::optional<QRXError>> waiter;
        // The redirect is built by a function called only here, because its state is taken from
        // the page that the call above has opened.
        profile.completeAuth(QVariantMap{{QStringLiteral("response"), redirect()}},
                             [&](std::optional<QRXError> error) { waiter = error; });
        // This cannot be an ASSERT, since those return without a value and this function returns
        // one. After a timeout the result looks like a success, but the test is already marked as
        // failed.
        EXPECT_TRUE(waitUntil([&] { return waiter.has_value(); }, 5000));
        EXPECT_TRUE(hostHeard.has_value());
        return waiter.value_or(std::nullopt);
    }
};

TEST_F(GoogleSignInTest, SignInExchangesTheCodeWithItsVerifierAndStoresTheAccount)
{
    serveSignIn(QStringLiteral("a@example.com"));
    auto profile = std::make_shared<GoogleDriveProfile>();
    EXPECT_EQ(signIn(*profile, [this] { return redirectForLastSignIn(); }), std::nullopt);
    EXPECT_EQ(profile->userEmail(), QStringLiteral("a@example.com"));
    ASSERT_NE(profile->authToken(), nullptr);
    EXPECT_EQ(profile->authToken()->userID(), QStringLiteral("user-1"));

    // The parameters are read from the address the workspace recorded. The scope needs full
    // decoding because it holds spaces and slashes.
    const QUrlQuery page(workspace.workspace().openedURLs().last());
    EXPECT_EQ(page.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("openid profile email https://www.googleapis.com/auth/drive"));
    // S256 means that the page carries only a hash of the verifier. The verifier itself goes out
    // later with the code, which is why it is looked for in the token request.
    EXPECT_EQ(page.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    const QList<QRXLoopbackRequest> exchanges = requestsTo("POST", QStringLiteral("/token"));
    ASSERT_EQ(exchanges.size(), 1);
    const QUrlQuery form(QString::fromLatin1(exchanges.first().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("code-1"));
    EXPECT_FALSE(form.queryItemValue(QStringLiteral("code_verifier")).isEmpty());
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded), QStringLiteral("Test-Secret_0123456789ab"));
    // The account is asked for with the access token that the exchange has just returned, so this
    // request can only follow the exchange.
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/v1/userinfo")).first().header("Authorization"), QByteArray("Bearer at-1"));
    // The profile started without an e-mail, so the account in the item's name is the one the
    // account endpoint reported.
    ASSERT_EQ(keychain.store().items().size(), 1);
    EXPECT_EQ(keychain.store().items().first().service, QStringLiteral("Framix.googledrive:a@example.com"));
}

TEST_F(GoogleSignInTest, RefusedForeignOrFailedRedirectsLeaveTheProfileSignedOut)
{
    serveSignIn(QStringLiteral("a@example.com"));
    // The first redirect has the right state but no code, which counts as a cancellation. The
    // second has a code but a state that belongs to no opened page, and must give a different
    // error.
    const struct { const char *name; std::function<QUrl(GoogleSignInTest &)> redirect; qint64 code; } cases[] = {
        {"declined", [](GoogleSignInTest &t) { return t.redirectForLastSignIn(QString()); }, GoogleOAuthClient::cancelledErrorCode},
        {"foreign state", [](GoogleSignInTest &) { return QUrl(QStringLiteral("com.example.apps:/oauthredirect?state=other&code=c")); }, -4},
    };
    for (const auto &c : cases) {
        YouTubeProfile profile;
        const std::optional<QRXError> error = signIn(profile, [&] { return c.redirect(*this); });
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_EQ(profile.userEmail(), std::nullopt) << c.name;
    }
    // Both redirects were turned down before the exchange, so no code reached the token endpoint.
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/token")).isEmpty());

    // Takes the place of the successful reply from serveSignIn. The redirect is valid this time,
    // so the failure comes from the exchange, and the HTTP status 400 becomes the error code.
    server.route("POST", QStringLiteral("/token"), QRXLoopbackResponse::json(400, QByteArray(R"({"error":"invalid_grant"})")));
    YouTubeProfile refused;
    const std::optional<QRXError> error = signIn(refused, [this] { return redirectForLastSignIn(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), 400);
    EXPECT_TRUE(keychain.store().items().isEmpty());
}

// A stored expiry outside the 64-bit range makes the stored authorization unreadable.
TEST(GoogleAuthorizationRecord, ExpiryInRange)
{
    struct Case
    {
        const char *expiresAt;
        bool decodes;
    };
    // Whole and fractional seconds both decode. The limit of a signed 64-bit integer is about
    // 9.22e18, so 1e19 is just too large, and the last two rows are far outside on either side.
    for (const Case &c : {Case{"1767225600", true}, Case{"1767225600.5", true}, Case{"1e19", false},
                          Case{"-1e300", false}, Case{"1e300", false}}) {
        SCOPED_TRACE(c.expiresAt);
        // The number is spliced in as text, so a notation such as 1e19 reaches the parser
        // unchanged. The other fields stay the same, which leaves the expiry to decide the
        // outcome.
        const QByteArray record =
            QByteArray(R"({"access_token":"a","refresh_token":"r","email":"a@b.c","expires_at":)") + c.expiresAt + '}';
        EXPECT_EQ(GoogleAuthorization::deserialize(record).has_value(), c.decodes);
    }
}

// The access token goes to the Google services' own origins only: a redirect from the service to
// another origin is refused, a request addressed elsewhere goes unsigned, and an upload session
// on another origin is not a session address.
TEST_F(GoogleServiceTest, TheTokenStaysWithTheService)
{
    QRXLoopbackServer other;   // another port: another origin
    ASSERT_TRUE(other.isListening());
    // This server answers any request with success. If the redirect were followed the send would
    // succeed, so its failure shows a refusal and not an unreachable target.
    other.setFallback([](const QRXLoopbackRequest &) { return QRXLoopbackResponse::json(200, QByteArray("{}")); });
    server.route("GET", QStringLiteral("/drive/v3/files"), QRXLoopbackResponse::withStatus(302).header(
                                                                "Location", other.url(QStringLiteral("/x")).toEncoded()));
    const auto authorization = std::make_shared<GoogleAuthorization>(QStringLiteral("google-tok"), QStringLiteral("r"),
                                                                     QDateTime::currentDateTimeUtc().addSecs(3600),
                                                                     QStringLiteral("a@b.c"), QStringLiteral("1"));
    struct Case
    {
        const char *name;
        QUrl url;
        bool succeeds;
    };
    for (const Case &c : {Case{"redirected", server.url(QStringLiteral("/drive/v3/files")), false},
                          Case{"elsewhere", other.url(QStringLiteral("/y")), true}}) {
        SCOPED_TRACE(c.name);
        GoogleRESTClient::Request request;
        request.url = c.url;
        std::optional<QRXResult<GoogleRESTReply>> result;
        // The callback writes to a variable of this round of the loop, so the wait must finish
        // before the round ends.
        GoogleRESTClient::send(request, authorization, [&result](QRXResult<GoogleRESTReply> reply) { result = reply; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->ok(), c.succeeds);
    }
    for (const QRXLoopbackRequest &received : other.requests())
        EXPECT_FALSE(received.hasHeader("Authorization"));
    // The one request is the direct one to "/y"; the redirect's target "/x" was not fetched at
    // all.
    EXPECT_EQ(other.requestCount(), 1) << "only the request addressed there";
    // Shows that the token was in use for the service itself, so its absence at the other server
    // is a decision about the origin.
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer google-tok"));
    // Drive's base address is set to the loopback server here. The two addresses have the same
    // path and query and differ only in their port, which is enough to refuse the second.
    EXPECT_TRUE(GoogleRESTClient::isSessionAddress(server.url(QStringLiteral("/upload?id=1")), GoogleSettings::driveBaseURL()));
    EXPECT_FALSE(GoogleRESTClient::isSessionAddress(other.url(QStringLiteral("/upload?id=1")), GoogleSettings::driveBaseURL()));
}

// The sign-in page keeps the address rule: a plain-HTTP page elsewhere than loopback is never
// opened, and the sign-in ends with an error.
TEST_F(GoogleServiceTest, TheSignInPageKeepsTheAddressRule)
{
    // Overrides the address that SetUp stored. TearDown removes this key, so later tests are not
    // affected.
    QRXUserDefaults::standardUserDefaults().setObject(QStringLiteral("http://accounts.service.example"),
                                                      QLatin1String(GoogleSettings::authorizationBaseURLKey));
    std::optional<std::optional<QRXError>> outcome;
    const GoogleSignInSessionPtr session = GoogleOAuthClient::present(
        {QStringLiteral("scope")}, [&outcome](GoogleAuthorizationPtr, std::optional<QRXError> error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    // The user declined nothing, so the error must be distinguishable from a cancellation.
    EXPECT_NE((*outcome)->code(), GoogleOAuthClient::cancelledErrorCode);
    EXPECT_TRUE(workspace.workspace().openedURLs().isEmpty());
}

} // namespace
} // namespace qrx::test
