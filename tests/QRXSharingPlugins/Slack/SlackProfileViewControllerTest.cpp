/*
 * Checks that the profile pane shows the state of its SlackProfile and leaves sign-in to the host.
 * One button serves both ways: on a signed-in profile a click signs out at once, otherwise it
 * gives the auth delegate a callback. The tests play the host, starting the profile's authFlow and
 * calling the callback with a redirect or an error. The outcome then returns to the delegate as
 * succeeded or failed, and the pane's labels follow the profile.
 */
#include "SlackTestAuthDelegate.h"
#include "SlackTestService.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Slack/SlackProfile.h>
#include <QRXSharingPlugins/Slack/SlackProfileViewController.h>

#include "ui_SlackProfileViewController.h"

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXFakeWorkspace;
using qrx::test::QRXMemoryKeyChainBackend;
using qrx::test::SlackTestAuthDelegate;
using qrx::test::SlackTestService;

namespace {

// Has to be the name under which the profile looks for its token; under another one storedProfile
// would come up signed out.
const QString kService = QStringLiteral("Velmarine Slack Plugin");

class SlackProfileViewControllerTest : public ::testing::Test
{
protected:
    // Makes a profile that is signed in from the start, with its token saved before it is built.
    // When a choice is asked for it is the second channel, C2, so it cannot be mistaken for the
    // pane's default, the first.
    std::shared_ptr<SlackProfile> storedProfile(bool selected)
    {
        QRXKeyChain::save(kService, QStringLiteral("ann@example.org:Crew"), QStringLiteral("xoxp-stored"));
        // The channel entries leave out type and star. They are read all the same, and the second
        // is shown as #random.
        QVariantMap dictionary{
            {QStringLiteral("accountKey"), QStringLiteral("ann@example.org")},
            {QStringLiteral("workspaceKey"), QStringLiteral("Crew")},
            {QStringLiteral("channelsKey"),
             QVariantList{QVariantMap{{QStringLiteral("channelName"), QStringLiteral("general")},
                                      {QStringLiteral("channelId"), QStringLiteral("C1")}},
                          QVariantMap{{QStringLiteral("channelName"), QStringLiteral("random")},
                                      {QStringLiteral("channelId"), QStringLiteral("C2")}}}}};
        if (selected)
            dictionary.insert(QStringLiteral("selectedChannelKey"), QStringLiteral("C2"));
        auto profile = SlackProfile::profileWithDictionary(dictionary);
        // Dating the list now keeps it fresh, so opening a pane sends no request for channels.
        profile->setLastLoadDate(QDateTime::currentDateTimeUtc());
        return profile;
    }

    // The pane as the host gets it.
    std::unique_ptr<SlackProfileViewController> pane(const QRXProfilePtr &profile)
    {
        auto controller = std::make_unique<SlackProfileViewController>(profile, auth);
        return controller;
    }

    static void expectSignedInLook(SlackProfileViewController &controller, bool signedIn)
    {
        // isHidden tells whether a widget was itself hidden, so it works on a pane that is not on
        // screen; isVisible would be false for all of them until the window is shown.
        auto &ui = controller.ui();
        EXPECT_EQ(ui.signInButton->text(), signedIn ? QStringLiteral("Sign Out") : QStringLiteral("Sign In..."));
        EXPECT_EQ(ui.workspaceLabel->isHidden(), !signedIn);
        EXPECT_EQ(ui.channelDropdown->isHidden(), !signedIn);
        EXPECT_EQ(ui.workspace->isHidden(), !signedIn);
        EXPECT_EQ(ui.shareTo->isHidden(), !signedIn);
        // The email label stays in both states, and signing out only empties its text.
        EXPECT_FALSE(ui.emailLabel->isHidden());
    }

    SlackTestService service;
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXFakeWorkspace::Scope workspace;
    std::shared_ptr<SlackTestAuthDelegate> auth = std::make_shared<SlackTestAuthDelegate>();
};

TEST_F(SlackProfileViewControllerTest, OutputManagerMakesThePaneWithTheAuthDelegate)
{
    const QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller =
        manager.profileViewControllerFor(QStringLiteral("com.velmarine.shareplugin.Slack"), auth);
    // Goes through the manager, not the constructor, to check that the identifier leads to this
    // pane type and that the delegate is handed on.
    auto *slack = dynamic_cast<SlackProfileViewController *>(controller.get());
    ASSERT_NE(slack, nullptr);
    EXPECT_EQ(slack->authDelegate(), auth);
    EXPECT_NE(std::dynamic_pointer_cast<SlackProfile>(slack->profile()), nullptr);
    expectSignedInLook(*slack, false);
}

TEST_F(SlackProfileViewControllerTest, PaneShowsTheAccountAndChoosesTheFirstConversation)
{
    const auto profile = storedProfile(false);
    auto controller = pane(profile);
    expectSignedInLook(*controller, true);
    EXPECT_EQ(controller->ui().emailLabel->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(controller->ui().workspaceLabel->text(), QStringLiteral("Crew"));
    // No channel was chosen, so opening the pane picks the first and writes it into the profile,
    // not just into the dropdown.
    EXPECT_EQ(profile->selectedChannel(), QStringLiteral("C1"));
    EXPECT_EQ(service.server.requestCount(), 0);   // the cached list is fresh

    // A choice already made wins over that default: C2 is second in the list and stays chosen.
    const auto chosen = storedProfile(true);
    auto other = pane(chosen);
    EXPECT_EQ(other->ui().channelDropdown->text(), QStringLiteral("#random"));
    EXPECT_EQ(chosen->selectedChannel(), QStringLiteral("C2"));
}

TEST_F(SlackProfileViewControllerTest, SignOutHidesTheWorkspaceLineAndEmptiesTheAccount)
{
    const auto profile = storedProfile(true);
    auto controller = pane(profile);
    // The profile is signed in, so this click signs out by itself; the empty callback list at the
    // end shows that the host was not asked.
    controller->ui().signInButton->click();
    expectSignedInLook(*controller, false);
    EXPECT_EQ(controller->ui().emailLabel->text(), QString());
    // The hidden label still holds the name, since signing out keeps the workspace in the profile.
    EXPECT_EQ(controller->ui().workspaceLabel->text(), QStringLiteral("Crew"));
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_TRUE(auth->callbacks.isEmpty());
}

TEST_F(SlackProfileViewControllerTest, SignInThroughTheHost)
{
    service.answer("oauth.access", R"({"ok":true,"access_token":"xoxp-9","team_name":"Crew"})");
    service.answer("users.profile.get", R"({"ok":true,"profile":{"real_name":"Ann","email":"ann@example.org"}})");
    service.answer("users.conversations", R"({"ok":true,"channels":[]})");
    service.answer("stars.list", R"({"ok":true,"items":[]})");

    enum class Answer { rightState, wrongState, error };
    const struct
    {
        const char *name;
        Answer answer;
        int succeeded;
        int failed;
        bool signedIn;
    } cases[] = {
        {"accepted", Answer::rightState, 1, 0, true},
        {"state mismatch", Answer::wrongState, 0, 1, false},
        {"host error", Answer::error, 0, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host, profile and pane for each case keep the succeeded and failed counts from
        // adding up over the table.
        auto host = std::make_shared<SlackTestAuthDelegate>();
        const auto profile = SlackProfile::defaultProfile();
        SlackProfileViewController controller(profile, host);
        controller.ui().signInButton->click();
        ASSERT_EQ(host->callbacks.size(), 1);

        // Plays the host's part. This call sets the pending state and opens the page that carries
        // it, so it must come before the redirect is built.
        profile->authFlowWithCompletionHandler({});
        const QString state = QUrlQuery(workspace.workspace().openedURLs().last()).queryItemValue(QStringLiteral("state"));
        const QUrl redirect(QStringLiteral("com.velmarine.framix2022://slack/authorize?code=abc&state=")
                            + (c.answer == Answer::rightState ? state : QStringLiteral("forged")));
        // The callback takes a result or an error, with nullopt in the other place.
        if (c.answer == Answer::error)
            host->callbacks.first()(std::nullopt, QRXError::withDescription(QStringLiteral("host"), -3, QStringLiteral("x")));
        else
            host->callbacks.first()(QVariantMap{{QStringLiteral("response"), redirect}}, std::nullopt);

        // Waits first for either outcome, then for the email to reach the label. In the refused
        // cases the second condition is true from the start, so that wait ends at once.
        ASSERT_TRUE(qrx::test::waitUntil([&] { return host->succeeded.size() + host->failed.size() > 0; }));
        qrx::test::waitUntil([&] { return !c.signedIn || controller.ui().emailLabel->text() == QLatin1String("ann@example.org"); });
        EXPECT_EQ(host->succeeded.size(), c.succeeded);
        EXPECT_EQ(host->failed.size(), c.failed);
        expectSignedInLook(controller, c.signedIn);
        EXPECT_EQ(controller.ui().emailLabel->text(), c.signedIn ? QStringLiteral("ann@example.org") : QString());
    }
}

TEST_F(SlackProfileViewControllerTest, SignInWithoutAHostDelegateDoesNothing)
{
    SlackProfileViewController controller(SlackProfile::defaultProfile());
    // With no delegate there is nobody to hand the sign-in to, so the click must change nothing
    // and open no page.
    controller.ui().signInButton->click();
    expectSignedInLook(controller, false);
    EXPECT_TRUE(workspace.workspace().openedURLs().isEmpty());
}

} // namespace
