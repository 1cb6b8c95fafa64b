/*
 * Drives the Drive settings view and the folder browser against loopback replies and checks the
 * widgets, the profile and the stored account list together. Keychain items and list entries are
 * written before a view is constructed, because the view builds its menu and sign-in state from
 * them. Folder names and rows arrive asynchronously, so the tests wait for a widget to show them
 * before reading the profile fields that go with them. The account list is emptied before each
 * test, and the browser test takes its authorizer off the shared uploader when it ends.
 */
#include "GoogleTestFixture.h"

#include <QRXSharingPlugins/GoogleDrive/GoogleDriveAPIUploader.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveFolderBrowser.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveProfile.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveViewController.h>
#include <QRXSharingPlugins/GoogleDrive/ui_GoogleDriveProfileView.h>

#include <QJsonArray>
#include <QListWidget>

namespace qrx::test {
namespace {

// The settings view over a Drive whose "gone" folder is in the trash.
class GoogleDriveViewControllerTest : public GoogleServiceTest
{
protected:
    void SetUp() override
    {
        GoogleServiceTest::SetUp();
        // Answers a lookup of a single folder by echoing the last path segment: a path ending in
        // "/f1" gives id and name "f1", not trashed, while "/gone" gives the same form with
        // trashed set to true. Only "root" has a name that differs from its id.
        server.route("GET", QStringLiteral("/drive/v3/files/*"), [](const QRXLoopbackRequest &request) {
            const QString id = request.path.section(QLatin1Char('/'), -1);
            return QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{
                                                      {QStringLiteral("id"), id},
                                                      {QStringLiteral("name"), id == QLatin1String("root") ? QStringLiteral("My Drive") : id},
                                                      {QStringLiteral("trashed"), id == QLatin1String("gone")}}));
        });
        // The list is kept in the standard user defaults, and the base fixture does not clear its
        // key, so names left by an earlier test would otherwise appear in the menu.
        GoogleDriveProfile::setAccountList({});
    }

    // Writes the keychain item only. A test that wants the account in the menu has to put its
    // keychain name in the account list as well.
    static void storeAccount(const QString &email, const QString &refreshToken = QStringLiteral("rt"))
    {
        GoogleAuthorization(QStringLiteral("at"), refreshToken, QDateTime(), email, QStringLiteral("id-") + email)
            .storeInKeychain(GoogleDriveProfile::keychainNameForEmail(email));
    }

    static QStringList menuTitles(GoogleDriveViewController &view)
    {
        QStringList titles;
        // The last row of the drop-down is not an account and is left out: with two accounts the
        // box holds three rows and the loop reads rows 0 and 1.
        for (int index = 0; index < view.ui().accountsDropDown->count() - 1; ++index)
            titles.append(view.ui().accountsDropDown->itemText(index));
        return titles;
    }
};

TEST_F(GoogleDriveViewControllerTest, AccountMenuListsEachUsableAccountOnceAndCleansTheList)
{
    storeAccount(QStringLiteral("a@example.com"));
    storeAccount(QStringLiteral("b@example.com"));
    storeAccount(QStringLiteral("norefresh@example.com"), QString());
    const QString a = GoogleDriveProfile::keychainNameForEmail(QStringLiteral("a@example.com"));
    const QString b = GoogleDriveProfile::keychainNameForEmail(QStringLiteral("b@example.com"));
    // Five names go in: one twice, one whose item has no refresh token, one without a keychain
    // item. Two come out, in the order in which they first appear.
    GoogleDriveProfile::setAccountList({a, a, GoogleDriveProfile::keychainNameForEmail(QStringLiteral("norefresh@example.com")),
                                        GoogleDriveProfile::keychainNameForEmail(QStringLiteral("missing@example.com")), b});
    auto profile = std::make_shared<GoogleDriveProfile>();
    profile->setUserEmail(QStringLiteral("b@example.com"));
    GoogleDriveViewController view(profile);
    EXPECT_EQ(menuTitles(view), (QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
    // Constructing the view writes the reduced list back; it does not merely hide the unusable
    // names in the menu.
    EXPECT_EQ(GoogleDriveProfile::accountList(), (QStringList{a, b}));
    EXPECT_EQ(view.ui().accountsDropDown->currentText(), QStringLiteral("b@example.com"));
    EXPECT_TRUE(view.authorized());
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign Out"));

    // Signing out drops the selected account from menu and list. The remaining account is not
    // signed in to in its place, so browsing is disabled until the user picks one.
    view.ui().authorizeButton->click();
    EXPECT_EQ(menuTitles(view), QStringList{QStringLiteral("a@example.com")});
    EXPECT_FALSE(view.authorized());
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
    EXPECT_FALSE(view.ui().browseButton->isEnabled());
    EXPECT_EQ(GoogleDriveProfile::accountList(), QStringList{a});
}

TEST_F(GoogleDriveViewControllerTest, ATrashedDefaultFolderIsReplacedByTheRootWithoutAnAlert)
{
    storeAccount(QStringLiteral("a@example.com"));
    auto profile = std::make_shared<GoogleDriveProfile>();
    // This account is not in the account list. The e-mail on the profile and the matching keychain
    // item are enough for the view to enable browsing.
    profile->setUserEmail(QStringLiteral("a@example.com"));
    profile->setDefaultFolderID(QStringLiteral("gone"));
    GoogleDriveViewController view(profile);
    // The route gives this name to the root alone, and a lookup of the trashed folder would show
    // "gone", so the text tells which folder the view settled on.
    ASSERT_TRUE(waitUntil([&] { return view.ui().folderNameField->text() == QLatin1String("My Drive"); }));
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("root"));
    EXPECT_TRUE(view.ui().browseButton->isEnabled());
    EXPECT_TRUE(recordedAlerts().isEmpty());
}

// Listings of /drive/v3/files: the output's own folder for a search by name, and two pages of
// child folders otherwise.
QRXLoopbackResponse listing(const QRXLoopbackRequest &request)
{
    // Full decoding is needed because the search below is matched with its quotes and equals sign
    // as plain characters, which may be percent-encoded in the address.
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    QJsonArray files;
    QJsonObject reply;
    if (query.contains(QLatin1String("name='Velmarine'"))) {
        files.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("vf")}, {QStringLiteral("name"), QStringLiteral("Velmarine")}});
    } else if (request.query.queryItemValue(QStringLiteral("pageToken")) == QLatin1String("page-2")) {
        files.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("f3")}, {QStringLiteral("name"), QStringLiteral("Third")}});
    } else {
        files.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("name"), QStringLiteral("First")}});
        files.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("f2")}, {QStringLiteral("name"), QStringLiteral("Second")}});
        // Only the first page names a successor. The client has to send "page-2" back as pageToken
        // to get "Third", and the missing token in that reply ends the listing.
        reply.insert(QStringLiteral("nextPageToken"), QStringLiteral("page-2"));
    }
    reply.insert(QStringLiteral("files"), files);
    return QRXLoopbackResponse::json(200, QJsonDocument(reply));
}

TEST_F(GoogleDriveViewControllerTest, TheFolderBrowserListsEveryPageOfAFolder)
{
    server.route("GET", QStringLiteral("/drive/v3/files"), listing);
    // The browser is constructed without a profile or account, so the shared uploader must have
    // its authorizer before that.
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(std::make_shared<GoogleAuthorization>(
        QStringLiteral("at"), QStringLiteral("rt"), QDateTime(), QStringLiteral("a@example.com"), QStringLiteral("id-a")));
    GoogleDriveFolderBrowser browser;
    auto *list = browser.findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    // Two rows come from the first page and one from the second. Waiting for exactly three keeps
    // the order check from running between the pages.
    ASSERT_TRUE(waitUntil([&] { return list->count() == 3; }));
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names.append(list->item(row)->text());
    EXPECT_EQ(names, (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    GoogleDriveAPIUploader::sharedUploader().updateAuthorizer(nullptr);
}

TEST_F(GoogleDriveViewControllerTest, SigningInThroughTheHostAddsTheAccountAndSwitchingAccountsFollowsIt)
{
    server.route("GET", QStringLiteral("/drive/v3/files"), listing);
    serveSignIn(QStringLiteral("new@example.com"), QStringLiteral("id-new"));
    storeAccount(QStringLiteral("a@example.com"));
    const QString a = GoogleDriveProfile::keychainNameForEmail(QStringLiteral("a@example.com"));
    const QString fresh = GoogleDriveProfile::keychainNameForEmail(QStringLiteral("new@example.com"));
    GoogleDriveProfile::setAccountList({a});
    auto host = std::make_shared<GoogleFakeAuthDelegate>();
    // The profile has no e-mail, so the view starts signed out even though the menu already lists
    // a usable account.
    auto profile = std::make_shared<GoogleDriveProfile>();
    GoogleDriveViewController view(profile, host);
    EXPECT_FALSE(view.authorized());
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
    EXPECT_EQ(menuTitles(view), QStringList{QStringLiteral("a@example.com")});

    // Sign In: the host runs the profile's sign-in and hands the redirect back.
    view.ui().authorizeButton->click();
    // This must stop the test on failure, because the delegate has a callback to call only after
    // it has received a request.
    ASSERT_EQ(host->requests, 1);
    host->callback(QVariantMap{{QStringLiteral("response"), redirectForLastSignIn()}}, std::nullopt);
    // Authorization alone is not enough to wait for: the folder comes from a further search by
    // name, and defaultFolderID is checked below.
    ASSERT_TRUE(waitUntil([&] { return view.authorized() && view.ui().folderNameField->text() == QLatin1String("Velmarine"); }));
    EXPECT_EQ(profile->userEmail(), QStringLiteral("new@example.com"));
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign Out"));
    EXPECT_EQ(menuTitles(view), (QStringList{QStringLiteral("a@example.com"), QStringLiteral("new@example.com")}));
    EXPECT_EQ(view.ui().accountsDropDown->currentText(), QStringLiteral("new@example.com"));
    EXPECT_EQ(GoogleDriveProfile::accountList(), (QStringList{a, fresh}));
    EXPECT_TRUE(GoogleDriveProfile::authTokenFromKeychainForName(fresh));
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("vf"));
    ASSERT_EQ(host->succeeded.size(), 1);
    EXPECT_TRUE(host->failed.isEmpty());

    // Choosing the other account in the menu: the profile follows it, and its folder is found
    // afresh.
    profile->setDefaultFolderID(QStringLiteral("f1"));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it itself. Row 0 is the account that was listed first.
    Q_EMIT view.ui().accountsDropDown->activated(0);
    EXPECT_EQ(profile->userEmail(), QStringLiteral("a@example.com"));
    ASSERT_TRUE(waitUntil([&] { return view.ui().folderNameField->text() == QLatin1String("Velmarine"); }));
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("vf"));
    EXPECT_EQ(profile->authToken()->userEmail(), QStringLiteral("a@example.com"));
    EXPECT_TRUE(view.authorized());
    EXPECT_EQ(view.ui().accountsDropDown->currentText(), QStringLiteral("a@example.com"));
}

} // namespace
} // namespace qrx::test
