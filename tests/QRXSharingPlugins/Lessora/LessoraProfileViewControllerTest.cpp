/*
 * Drives the profile view through its widgets and compares them with the profile, the fake account
 * and the requests that reach the loopback server. The fixture starts from a signed-in profile
 * with locations, and a test changes the profile or the account before it opens the controller,
 * since the view takes its first state from them when it is built. Effects that come through the
 * account or the server arrive later, so they are awaited with waitUntil, while direct effects of
 * a call are checked at once.
 */
#include "LessoraTestAuthDelegate.h"
#include "LessoraTestService.h"
#include "ui_LessoraProfileViewController.h"

#include <QRXSharingPlugins/Lessora/LessoraProfile.h>
#include <QRXSharingPlugins/Lessora/LessoraProfileViewController.h>

#include <tests/support/QRXTestPrinters.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// Only the name may be left out. A location without one is kept in the profile but not offered in
// the popup.
Location location(const char *name, const char *baseUrl)
{
    Location l;
    if (name)
        l.displayName = QString::fromLatin1(name);
    l.baseUrl = QString::fromLatin1(baseUrl);
    return l;
}

QStringList items(const QComboBox *popup)
{
    QStringList titles;
    for (int i = 0; i < popup->count(); ++i)
        titles.append(popup->itemText(i));
    return titles;
}

// These names differ from those in SetUp, so the popup's titles tell whether a fetch took place.
// The number of items does not, as both lists show two.
const QByteArray kLocations = R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[
    {"displayName":"North","baseUrl":"https://north/"},{"displayName":"South","baseUrl":"https://south/"}]}]})";

class LessoraProfileViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.serveLocations(kLocations);
        profile->setEmailAddress(QString::fromLatin1(kLessoraEmail));
        // The middle location has no name, so the popup shows two of the three, and item 1 stands
        // for entry 2 of the list.
        profile->setLocations(QList<Location>{location("A", "https://a/"), location(nullptr, "https://b/"),
                                              location("C", "https://c/")});
        profile->setSelectedLocation(location("C", "https://c/"));
    }

    // Built on request and not in SetUp, so that each test can first arrange the state the view
    // will start from.
    std::unique_ptr<LessoraProfileViewController> open()
    {
        return std::make_unique<LessoraProfileViewController>(profile, auth);
    }

    // Declared first, so it exists before the profile and the delegate are made and is destroyed
    // after them.
    LessoraTestService service;
    std::shared_ptr<LessoraProfile> profile = LessoraProfile::defaultProfile();
    std::shared_ptr<LessoraTestAuthDelegate> auth = std::make_shared<LessoraTestAuthDelegate>();
};

TEST_F(LessoraProfileViewControllerTest, ASignedInProfileWithLocationsShowsThemWithoutFetching)
{
    auto controller = open();
    Ui::LessoraProfileViewController &ui = controller->ui();
    EXPECT_EQ(ui.emailLabel->text(), QString::fromLatin1(kLessoraEmail));
    EXPECT_EQ(items(ui.destinationPopup), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(ui.destinationPopup->currentText(), QStringLiteral("C"));
    EXPECT_TRUE(ui.destinationPopup->isEnabled());
    EXPECT_EQ(ui.signInButton->text(), QStringLiteral("Sign Out"));
    // Gives work queued by the constructor a chance to run, so that an unwanted fetch would have
    // been started before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.server.requestCount(), 0);

    // Indexes count the named locations only: 0 is A and 1 is C, not the unnamed entry between
    // them.
    controller->destinationItemSelected(0);
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("A"));
    controller->destinationItemSelected(1);
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("C"));
    // Without a list an index stands for no location, and the selection is cleared rather than
    // left on C.
    profile->setLocations(std::nullopt);
    controller->destinationItemSelected(0);
    EXPECT_FALSE(profile->selectedLocation().has_value());
}

TEST_F(LessoraProfileViewControllerTest, APassedRefreshDateFetchesTheLocationsAgain)
{
    profile->setRefreshDate(QDateTime::currentDateTime().addSecs(-5));
    auto controller = open();
    // The old popup has two items as well, so the count alone would already be met before the
    // reply. The first title has to change too.
    ASSERT_TRUE(waitUntil([&] { return controller->ui().destinationPopup->count() == 2
                                    && controller->ui().destinationPopup->itemText(0) == QStringLiteral("North"); }));
    EXPECT_EQ(items(controller->ui().destinationPopup), (QStringList{QStringLiteral("North"), QStringLiteral("South")}));
    // C's base URL is not in the reply, so the choice falls back to the first enterprise location.
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("North"));
}

TEST_F(LessoraProfileViewControllerTest, AnotherSignedInAccountIsAdoptedWhenItHasLocations)
{
    // The recorded address no longer matches the account, so the profile is not signed in although
    // the account is. The view fetches for that account and, having got locations, takes over its
    // address without asking for a sign-in.
    profile->setEmailAddress(QStringLiteral("old@school.example"));
    auto controller = open();
    ASSERT_TRUE(waitUntil([&] { return controller->ui().emailLabel->text() == QString::fromLatin1(kLessoraEmail); }));
    EXPECT_EQ(profile->emailAddress(), QString::fromLatin1(kLessoraEmail));
    EXPECT_EQ(items(controller->ui().destinationPopup), (QStringList{QStringLiteral("North"), QStringLiteral("South")}));
    EXPECT_EQ(controller->ui().signInButton->text(), QStringLiteral("Sign Out"));
}

TEST_F(LessoraProfileViewControllerTest, TheAccountsStatusDrivesTheView)
{
    auto controller = open();
    // Changed while the view is open, so the view has to learn of it from the account it observes.
    // Losing the sign-in clears the stored address as well as the widgets.
    service.account->setStatus(1);
    Ui::LessoraProfileViewController &ui = controller->ui();
    ASSERT_TRUE(waitUntil([&] { return ui.signInButton->text() == QStringLiteral("Sign In..."); }));
    EXPECT_TRUE(ui.emailLabel->text().isEmpty());
    EXPECT_EQ(ui.destinationPopup->count(), 0);
    EXPECT_FALSE(ui.destinationPopup->isEnabled());
    EXPECT_FALSE(profile->emailAddress().has_value());

    service.account->setStatus(2);
    // The popup was empty a moment ago, so two items can only come from a new fetch.
    ASSERT_TRUE(waitUntil([&] { return ui.destinationPopup->count() == 2; }));
    EXPECT_EQ(ui.emailLabel->text(), QString::fromLatin1(kLessoraEmail));
    EXPECT_EQ(service.server.requests().last().path, QStringLiteral("/ent/api/v1/Entitlements/me/locations"));

    // The controller observes the account and must stop when it is destroyed, or the next status
    // change would reach an object that is gone.
    controller.reset();
    EXPECT_EQ(service.account->observerCount(), 0);
}

TEST_F(LessoraProfileViewControllerTest, ASecondRefreshDropsTheLocationsThatWentAway)
{
    // An empty list counts as due, so opening the view fetches even though no refresh date is set.
    profile->setLocations(QList<Location>());
    auto controller = open();
    ASSERT_TRUE(waitUntil([&] { return controller->ui().destinationPopup->count() == 2; }));
    service.serveLocations(R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[{"displayName":"South","baseUrl":"https://south/"}]}]})");
    // Setting the status notifies the open view, which fetches again. The new list replaces the
    // old one, so North disappears instead of being merged in.
    service.account->setStatus(2);
    ASSERT_TRUE(waitUntil([&] { return controller->ui().destinationPopup->count() == 1; }));
    EXPECT_EQ(items(controller->ui().destinationPopup), QStringList{QStringLiteral("South")});
}

TEST_F(LessoraProfileViewControllerTest, SigningInAsksTheHostAndReportsTheOutcome)
{
    service.account->setStatus(1);
    auto controller = open();
    Ui::LessoraProfileViewController &ui = controller->ui();
    EXPECT_EQ(ui.signInButton->text(), QStringLiteral("Sign In..."));

    // The delegate only records the callback, so the test decides when the sign-in is answered and
    // how.
    ui.signInButton->click();
    ASSERT_EQ(auth->callbacks.size(), 1);
    auth->callbacks.first()(std::nullopt, QRXError(QStringLiteral("Any"), -3));
    ASSERT_TRUE(waitUntil([&] { return auth->failed.size() == 1; }));
    EXPECT_TRUE(auth->succeeded.isEmpty());
    EXPECT_TRUE(ui.emailLabel->text().isEmpty());

    ui.signInButton->click();
    ASSERT_EQ(auth->callbacks.size(), 2);
    // The account must be signed in before the callback reports success: the map handed over is
    // empty, and the view takes the address from the account.
    service.account->setStatus(2);
    auth->callbacks.last()(QVariantMap(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return auth->succeeded.size() == 1; }));
    EXPECT_EQ(ui.emailLabel->text(), QString::fromLatin1(kLessoraEmail));
    ASSERT_TRUE(waitUntil([&] { return ui.destinationPopup->count() == 2; }));
    EXPECT_EQ(ui.signInButton->text(), QStringLiteral("Sign Out"));
    // Still the one failure from the first attempt; the second attempt adds none.
    EXPECT_EQ(auth->failed.size(), 1);

    ui.signInButton->click();   // signed in: signs out
    EXPECT_EQ(service.account->signOutCount(), 1);
    // Signing out shows in the view before the click returns, so nothing is awaited here.
    EXPECT_EQ(ui.signInButton->text(), QStringLiteral("Sign In..."));
}

TEST_F(LessoraProfileViewControllerTest, SignInWithoutACloudServiceSaysItIsNotAvailable)
{
    // Has to come before open(), so that the view is built with no cloud service to find.
    QRXFakeCloudServices::uninstall();
    auto controller = open();
    Ui::LessoraProfileViewController &ui = controller->ui();
    ui.signInButton->click();
    // No sign-in is asked for that nothing could answer; the view and the host hear why at once.
    EXPECT_TRUE(auth->callbacks.isEmpty());
    EXPECT_EQ(ui.emailLabel->text(), QStringLiteral("The cloud-account service is not available on this system."));
    ASSERT_EQ(auth->failed.size(), 1);
    EXPECT_EQ(auth->failed.first().localizedFailureReason(), ui.emailLabel->text());
}

} // namespace
