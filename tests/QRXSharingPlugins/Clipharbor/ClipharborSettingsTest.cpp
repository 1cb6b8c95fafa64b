/*
 * Checks the Clipharbor profile, its settings view and the plugin's basic facts. The account tests
 * install a fake cloud account and point the stored service address at a fake service, so the view
 * signs in and loads folders without the real one. The view gets its state asynchronously: tests
 * prepare account, answers and alert clicks first, then create the controller and wait for a
 * condition before checking. Edits are read back from the profile the controller returns.
 */
#include "ClipharborFakeService.h"
#include "ClipharborTestSupport.h"

#include <QRXSharingPlugins/Clipharbor/ClipharborPlugin.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborProfile.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborViewController.h>
#include "ui_ClipharborViewController.h"

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QComboBox>
#include <QCoreApplication>

#include <tests/support/QRXFakeCloudAccount.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

TEST(ClipharborProfileTest, DictionaryRoundTrip)
{
    // Nearly every key is missing here, which shows the fallbacks for stored settings: the
    // switches are off, but embedding counts as possible. The unsupported paste type 2 becomes 0
    // on loading, and 0 is also what gets written back.
    const auto loaded = ClipharborProfile::profileWithDictionary(QVariantMap{{QStringLiteral("pasteType"), 2}});
    EXPECT_FALSE(loaded->allowCommenting());
    EXPECT_FALSE(loaded->emailCommentingNotifications());
    EXPECT_FALSE(loaded->storePasswordInKeychain());
    EXPECT_TRUE(loaded->folderAbleToEmbed());
    EXPECT_FALSE(loaded->destinationFolder()) << "no folder, not the host's name";
    EXPECT_EQ(loaded->pasteType(), 0);
    EXPECT_EQ(loaded->serializeToDictionary().value(QStringLiteral("pasteType")).toLongLong(), 0);

    // A new profile starts from other values than an incomplete stored one: commenting is allowed
    // and the folder is named after the host application.
    const auto fresh = ClipharborProfile::defaultProfile();
    fresh->setAuthCode(QStringLiteral("secret-token"));
    fresh->setGuid(QStringLiteral("G"));
    const QVariantMap dictionary = fresh->serializeToDictionary();
    // The exact count guards the stored format; an added or dropped key fails here and the message
    // lists the keys found.
    EXPECT_EQ(dictionary.size(), 7) << dictionary.keys().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dictionary.value(QStringLiteral("destinationFolder")), QCoreApplication::applicationName());
    EXPECT_TRUE(dictionary.value(QStringLiteral("allowCommenting")).toBool());
    EXPECT_FALSE(dictionary.values().contains(QStringLiteral("secret-token"))) << "the token stays in memory";

    // A copy keeps the token held in memory but not the guid, so it does not pass for the original
    // entry.
    const auto copied = fresh->copy();
    EXPECT_EQ(copied->authCode(), QStringLiteral("secret-token"));
    EXPECT_TRUE(copied->guid().isEmpty());
}

// Provides a signed-in account with all scopes, plus a service that knows the user and three
// folders. Tests change the account or an answer before they create the controller.
struct AccountFixture : ::testing::Test
{
    AccountFixture()
    {
        services->setAccount(account);
        account->setStatus(QRXAccountStatusSignedIn);
        account->setScope(allClipharborScopes());
        account->setIdentity(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        account->setAccessToken(QStringLiteral("tok"));
        // The stored address takes the place of the real service's, so it must be set before a
        // test body makes anything that sends requests.
        QRXUserDefaults::standardUserDefaults().setObject(service.endpoint(), QStringLiteral("ClipharborAPI"));
        // The user id matters: the folder list is requested for a user, and the proxy makes no
        // list call without an id.
        service.on(QStringLiteral("Clipharbor.User.GetInfo"),
                   ClipharborFakeService::ok("<userInfo><userName>ann</userName><userId>7</userId></userInfo>"));
        // The three access levels differ on purpose: the folder test relies on public and hidden
        // folders allowing an embed code and on the private one not allowing it.
        service.on(QStringLiteral("Clipharbor.MediaGroup.GetList"),
                   ClipharborFakeService::ok("<mediaGroupInfoList>"
                                             "<mediaGroupInfo><title>Alpha</title><accessLevel>public</accessLevel></mediaGroupInfo>"
                                             "<mediaGroupInfo><title>Private</title><accessLevel>private</accessLevel></mediaGroupInfo>"
                                             "<mediaGroupInfo><title>Shots</title><accessLevel>hidden</accessLevel></mediaGroupInfo>"
                                             "</mediaGroupInfoList>"));
    }
    // Both the installed services and the stored address are global, so they are taken back here
    // or later tests would meet them.
    ~AccountFixture() override
    {
        QRXFakeCloudServices::uninstall();
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ClipharborAPI"));
    }

    // Installed by the member initialiser, so the services are in place before the constructor
    // body hands them the account.
    std::shared_ptr<QRXFakeCloudServices> services = QRXFakeCloudServices::install();
    std::shared_ptr<QRXFakeCloudAccount> account = std::make_shared<QRXFakeCloudAccount>();
    ClipharborFakeService service;
    std::shared_ptr<RecordingAuthDelegate> auth = std::make_shared<RecordingAuthDelegate>();
};

TEST_F(AccountFixture, ProfileReadsTheAccount)
{
    ClipharborProfile profile;
    EXPECT_TRUE(profile.loggedIn());
    EXPECT_TRUE(profile.authorizedForAllScopes());
    // Taking away a single scope is enough for the answer to turn false; the check needs all of
    // them.
    account->setScope(allClipharborScopes().remove(QStringLiteral("qrx.clipharbor.media.delete")));
    EXPECT_FALSE(profile.authorizedForAllScopes());
    // Offline and signed in exclude each other: the profile reports not logged in although the
    // account still has its identity and token.
    account->setStatus(QRXAccountStatusOffline);
    EXPECT_TRUE(profile.isOffline());
    EXPECT_FALSE(profile.loggedIn());
    // An empty completion handler is accepted, and the request still reaches the account.
    profile.authFlowWithCompletionHandler({});
    EXPECT_EQ(account->signInCount(), 1);
    // With no account at all the profile reports offline and unauthorised.
    services->setAccount(nullptr);
    EXPECT_TRUE(profile.isOffline());
    EXPECT_FALSE(profile.authorizedForAllScopes());
}

TEST_F(AccountFixture, SignedInViewListsTheAccountsFoldersAndSelectsTheSavedOne)
{
    // The saved folder is in lower case to test the title match, and paste type 1 stands for the
    // embed code, which the checked embed button confirms.
    auto profile = ClipharborProfile::defaultProfile();
    profile->setDestinationFolder(QStringLiteral("shots"));
    profile->setPasteType(1);
    ClipharborViewController controller(profile, auth);
    // Both conditions are needed: the list may be filled while loading is still marked as running,
    // and selection is checked right afterwards.
    ASSERT_TRUE(waitUntil([&] { return controller.availableFolders().size() == 3 && !controller.isLoadingFolders(); }, 10000));
    EXPECT_TRUE(controller.isLoggedIn());
    EXPECT_EQ(controller.availableFolderNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Private"), QStringLiteral("Shots")}));
    EXPECT_EQ(controller.selectedFolderIndex(), 2) << "titles match ignoring case";
    EXPECT_EQ(controller.ui().folderPopUp->currentText(), QStringLiteral("Shots"));
    EXPECT_EQ(controller.ui().accountButton->text(), QStringLiteral("Sign Out"));
    EXPECT_EQ(profile->userEmailAddress(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(controller.ui().embedButton->isChecked());

    controller.folderSelected(0);   // public: can embed, the choice stays
    EXPECT_EQ(controller.resultSelection(), 1);
    controller.folderSelected(1);   // private: back to the link
    EXPECT_EQ(controller.resultSelection(), 0);
    // The folder choice also changes the paste type: selecting the private folder resets it from 1
    // to 0, and both edits show in the returned profile.
    const auto edited = std::dynamic_pointer_cast<ClipharborProfile>(controller.profile());
    EXPECT_EQ(edited->destinationFolder(), QStringLiteral("Private"));
    EXPECT_EQ(edited->pasteType(), 0);

    // The view learns of the sign-out from the account, not from a call by the test, hence the
    // wait. The token and address are then cleared in the profile that was passed in.
    account->signOut();
    ASSERT_TRUE(waitUntil([&] { return !controller.isLoggedIn(); }, 5000));
    EXPECT_FALSE(profile->authCode());
    EXPECT_FALSE(profile->userEmailAddress());
    EXPECT_EQ(controller.ui().accountButton->text(), QStringLiteral("Sign In..."));
    EXPECT_EQ(controller.availableFolders().size(), 3) << "signing out keeps the list";
}

TEST_F(AccountFixture, MissingScopeAsksAgainAndCancelKeepsTheAccount)
{
    account->setScope(QStringLiteral("qrx.clipharbor.folder.read"));
    // Has to be set up before the controller exists, because the missing scopes raise the alert
    // while the view is starting.
    clickOnNextAlert(QStringLiteral("Cancel"));
    ClipharborViewController controller(ClipharborProfile::defaultProfile(), auth);
    ASSERT_TRUE(waitUntil([&] { return controller.isLoggedIn(); }, 5000));
    // After Cancel the account stays signed in with its limited scope, and the host is not asked
    // to sign in.
    EXPECT_EQ(account->signOutCount(), 0);
    EXPECT_EQ(auth->required(), 0);

    // Setting the same status again makes the view check the scopes once more. This time the alert
    // is accepted, so the account is signed out once and the host is asked for a new sign-in.
    account->setStatus(QRXAccountStatusSignedIn);
    clickOnNextAlert(QStringLiteral("Sign In"));
    ASSERT_TRUE(waitUntil([&] { return auth->required() == 1; }, 5000));
    EXPECT_EQ(account->signOutCount(), 1);
}

TEST_F(AccountFixture, EmptyListWithoutSavedFolderSavesAnEmptyFolder)
{
    service.on(QStringLiteral("Clipharbor.MediaGroup.GetList"), ClipharborFakeService::ok("<mediaGroupInfoList/>"));
    auto profile = ClipharborProfile::defaultProfile();
    profile->setDestinationFolder(std::nullopt);
    ClipharborViewController controller(profile, auth);
    ASSERT_TRUE(waitUntil([&] { return controller.isLoggedIn() && profile->authCode() && !controller.isLoadingFolders(); }, 5000));
    // The condition is never true, so this simply lets 200 ms pass for a late folder result to
    // arrive.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(controller.availableFolders().isEmpty());
    const auto edited = std::dynamic_pointer_cast<ClipharborProfile>(controller.profile());
    // The folder started as no value and is now an empty string, so the two states must not be
    // confused when reading the profile.
    EXPECT_EQ(edited->destinationFolder(), QString());
}

TEST_F(AccountFixture, SignedOutAccountButtonAsksTheHostToSignIn)
{
    // Status 1 serves as a signed-out state here, as the login check below confirms.
    account->setStatus(1);
    // No error in the answer means that the host's sign-in succeeds; the delegate then counts one
    // success.
    auth->answerWith(std::nullopt);
    ClipharborViewController controller(ClipharborProfile::defaultProfile(), auth);
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(controller.isLoggedIn());
    controller.ui().accountButton->click();
    ASSERT_TRUE(waitUntil([&] { return auth->succeeded() == 1; }, 5000));
    EXPECT_EQ(auth->required(), 1);
}

TEST(ClipharborPluginTest, ClassFacts)
{
    ClipharborPlugin plugin;
    EXPECT_EQ(plugin.bundleIdentifier(), QStringLiteral("com.velmarine.shareplugin.Clipharbor"));
    EXPECT_EQ(plugin.pluginName(), QStringLiteral("Clipharbor"));
    EXPECT_FALSE(plugin.pluginIcon().isNull());
    EXPECT_EQ(plugin.setOfSupportedUTITypes().size(), 4);
    // The check is an ASSERT because the next line dereferences the pointer.
    ASSERT_NE(plugin.profileViewControllerClass(), nullptr);
    EXPECT_TRUE(plugin.profileViewControllerClass()->instancesRespondToInitWithProfileAuthDelegate());
}

} // namespace
