#include "GoogleTestFixture.h"

#include <QRXSharingPlugins/GoogleDrive/GoogleDriveProfile.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDriveViewController.h>
#include <QRXSharingPlugins/GoogleDrive/ui_GoogleDriveProfileView.h>

namespace qrx::test {
namespace {

// The settings view over a Drive whose "gone" folder is in the trash.
class GoogleDriveViewControllerTest : public GoogleServiceTest
{
protected:
    void SetUp() override
    {
        GoogleServiceTest::SetUp();
        server.route("GET", QStringLiteral("/drive/v3/files/*"), [](const QRXLoopbackRequest &request) {
            const QString id = request.path.section(QLatin1Char('/'), -1);
            return QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{
                                                      {QStringLiteral("id"), id},
                                                      {QStringLiteral("name"), id == QLatin1String("root") ? QStringLiteral("My Drive") : id},
                                                      {QStringLiteral("trashed"), id == QLatin1String("gone")}}));
        });
        GoogleDriveProfile::setAccountList({});
    }

    static void storeAccount(const QString &email, const QString &refreshToken = QStringLiteral("rt"))
    {
        GoogleAuthorization(QStringLiteral("at"), refreshToken, QDateTime(), email, QStringLiteral("id-") + email)
            .storeInKeychain(GoogleDriveProfile::keychainNameForEmail(email));
    }

    static QStringList menuTitles(GoogleDriveViewController &view)
    {
        QStringList titles;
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
    GoogleDriveProfile::setAccountList({a, a, GoogleDriveProfile::keychainNameForEmail(QStringLiteral("norefresh@example.com")),
                                        GoogleDriveProfile::keychainNameForEmail(QStringLiteral("missing@example.com")), b});
    auto profile = std::make_shared<GoogleDriveProfile>();
    profile->setUserEmail(QStringLiteral("b@example.com"));
    GoogleDriveViewController view(profile);
    EXPECT_EQ(menuTitles(view), (QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
    EXPECT_EQ(GoogleDriveProfile::accountList(), (QStringList{a, b}));
    EXPECT_EQ(view.ui().accountsDropDown->currentText(), QStringLiteral("b@example.com"));
    EXPECT_TRUE(view.authorized());
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign Out"));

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
    profile->setUserEmail(QStringLiteral("a@example.com"));
    profile->setDefaultFolderID(QStringLiteral("gone"));
    GoogleDriveViewController view(profile);
    ASSERT_TRUE(waitUntil([&] { return view.ui().folderNameField->text() == QLatin1String("My Drive"); }));
    EXPECT_EQ(profile->defaultFolderID(), QStringLiteral("root"));
    EXPECT_TRUE(view.ui().browseButton->isEnabled());
    EXPECT_TRUE(recordedAlerts().isEmpty());
}

} // namespace
} // namespace qrx::test
