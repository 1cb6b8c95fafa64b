/*
 * Operates the Box settings view and the folder browser through their own widgets and reads the
 * results back from fields, lists and buttons. The loopback server offers a small tree: the root
 * holds A (11) and C (13), and A holds B (12). Most tests begin with a profile that already has
 * valid tokens, and a fake auth delegate stands in for the host when the view signs in. Listings
 * arrive after the call that asks for them, so a test must wait for the rows before it touches
 * them. A folder chosen in the browser is set on the profile and then shown by the settings view.
 */
#include "BoxFakeAuthDelegate.h"
#include "BoxTestFixture.h"

#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Box/BoxBrowseWindowController.h>
#include <QRXSharingPlugins/Box/BoxProfile.h>
#include <QRXSharingPlugins/Box/BoxProfileViewController.h>

#include "ui_BoxBrowseWindowController.h"
#include "ui_BoxProfileViewController.h"

using namespace qrx;
using namespace qrx::test;

namespace {

class BoxWindowsTest : public BoxServiceTest
{
protected:
    void SetUp() override
    {
        BoxServiceTest::SetUp();
        server.route("GET", QStringLiteral("/2.0/folders/0/items"),
                     json(R"({"entries":[{"type":"folder","id":"11","name":"A"},{"type":"folder","id":"13","name":"C"}]})"));
        server.route("GET", QStringLiteral("/2.0/folders/11/items"), json(R"({"entries":[{"type":"folder","id":"12","name":"B"}]})"));
        server.route("GET", QStringLiteral("/2.0/folders/13/items"), json(R"({"entries":[]})"));
        // These two replies name a folder's parent and let the browser climb from 12 to 11 to the
        // root; the listings above only lead downwards.
        server.route("GET", QStringLiteral("/2.0/folders/12"), json(R"({"id":"12","parent":{"id":"11","name":"A"}})"));
        server.route("GET", QStringLiteral("/2.0/folders/11"), json(R"({"id":"11","parent":{"id":"0","name":"All Files"}})"));
        server.route("POST", QStringLiteral("/oauth2/token"),
                     json(R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})"));
        server.route("GET", QStringLiteral("/2.0/users/me"), json(R"({"login":"someone@example.org","id":"42"})"));
    }

    // Gives a profile that counts as signed in without a token exchange; an hour of validity keeps
    // a refresh from being due. A null folder means that none is chosen.
    std::shared_ptr<BoxProfile> signedInProfile(const BoxFolderInfoPtr &folder)
    {
        auto p = std::make_shared<BoxProfile>();
        p->setUserAccount(QStringLiteral("someone@example.org"));
        BoxAuthObject tokens;
        tokens.accessToken = QStringLiteral("tok");
        tokens.refreshToken = QStringLiteral("r");
        tokens.expiresAfter = QDateTime::currentDateTimeUtc().addSecs(3600);
        p->setAuthObject(tokens);
        p->setCurrentFolder(folder);
        return p;
    }

    static QStringList popUpItems(BoxBrowseWindowController &browser)
    {
        QStringList items;
        for (int i = 0; i < browser.ui().parentDirectoriesPopUp->count(); ++i)
            items << browser.ui().parentDirectoriesPopUp->itemText(i);
        return items;
    }

    // Reads the top-level rows only, which are the contents of the folder being browsed.
    static QStringList listed(BoxBrowseWindowController &browser)
    {
        QStringList names;
        for (int i = 0; i < browser.ui().outlineView->topLevelItemCount(); ++i)
            names << browser.ui().outlineView->topLevelItem(i)->text(0);
        return names;
    }

    // The names in visiting order, oldest first.
    static QStringList history(BoxBrowseWindowController &browser)
    {
        QStringList names;
        for (const BoxFolderInfoPtr &folder : browser.boxHistory())
            names << folder->name;
        return names;
    }

    // Shared with the views under test; a test that counts calls replaces it for each case.
    std::shared_ptr<BoxFakeAuthDelegate> auth = std::make_shared<BoxFakeAuthDelegate>();
};

TEST_F(BoxWindowsTest, SettingsViewOfANewProfile)
{
    QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller = manager.profileViewControllerFor(QStringLiteral("com.velmarine.shareplugin.Box"), auth);
    // Points into the object that controller owns, so controller must outlive its use. The cast
    // gives null if the manager made another kind of view.
    auto *view = dynamic_cast<BoxProfileViewController *>(controller.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->authDelegate(), auth);
    EXPECT_TRUE(view->ui().accountField->text().isEmpty());
    // A new profile already shows the root's name, whereas signing out leaves this field empty.
    EXPECT_EQ(view->ui().folderNameField->text(), QStringLiteral("Box"));
    EXPECT_TRUE(view->ui().askForFilenameCheckbox->isChecked());
    EXPECT_FALSE(view->ui().browseButton->isEnabled());
    EXPECT_EQ(view->ui().authorizeButton->text(), QStringLiteral("Sign In..."));

    // The box starts checked, so one click clears it, and the profile's preference follows at
    // once.
    view->ui().askForFilenameCheckbox->click();
    EXPECT_FALSE(std::dynamic_pointer_cast<BoxProfile>(view->profile())->openDialogPref());
}

TEST_F(BoxWindowsTest, SettingsViewSignsOut)
{
    auto profile = signedInProfile(std::make_shared<BoxFolderInfo>(QStringLiteral("Velmarine"), QStringLiteral("9")));
    BoxProfileViewController view(profile, auth);
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign out"));
    EXPECT_EQ(view.ui().accountField->text(), QStringLiteral("someone@example.org"));
    EXPECT_TRUE(view.ui().browseButton->isEnabled());
    // The same button signs in or out depending on the profile. Signing out takes effect within
    // the click, so the checks follow without a wait.
    view.ui().authorizeButton->click();
    EXPECT_FALSE(profile->isSignedIn());
    EXPECT_TRUE(view.ui().accountField->text().isEmpty());
    EXPECT_FALSE(view.ui().browseButton->isEnabled());
    EXPECT_EQ(view.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
    EXPECT_TRUE(view.ui().folderNameField->text().isEmpty()) << "the signed-out folder has an empty name";
}

TEST_F(BoxWindowsTest, SettingsViewSignsInThroughTheHost)
{
    struct Case
    {
        const char *name;
        bool rightState;
        const char *button;
        int succeeded;
        int failed;
    };
    const Case cases[] = {{"accepted", true, "Sign out", 1, 0}, {"refused", false, "Sign In...", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case starts its counts at zero; the checks below expect exact
        // totals.
        auth = std::make_shared<BoxFakeAuthDelegate>();
        auto profile = std::make_shared<BoxProfile>();
        BoxProfileViewController view(profile, auth);
        // The click does not start the flow itself but asks the delegate, which keeps the callback
        // for the answer.
        view.ui().authorizeButton->click();
        ASSERT_EQ(auth->requests, 1);
        // The test plays the host: it starts the flow so that a state is pending, then passes a
        // redirect to the kept callback.
        profile->authFlowWithCompletionHandler(nullptr);
        // FORGED has six characters and a real state 36, so the two can never match.
        const QString state = c.rightState ? profile->authState() : QStringLiteral("FORGED");
        auth->callback(QVariantMap{{QStringLiteral("response"),
                                    QUrl(QStringLiteral("com.velmarine.framix2022://box/authorize?code=abc&state=") + state)}},
                       std::nullopt);
        // Waits for either outcome, so the same line serves the accepted and the refused case.
        ASSERT_TRUE(waitUntil([&] { return auth->succeeded.size() + auth->failed.size() > 0; }));
        EXPECT_EQ(view.ui().authorizeButton->text(), QLatin1String(c.button));
        EXPECT_EQ(auth->succeeded.size(), c.succeeded);
        EXPECT_EQ(auth->failed.size(), c.failed);
        // Success is reported once the code is accepted, but the account name needs the token and
        // user replies, so it gets a wait of its own.
        if (c.rightState) {
            EXPECT_TRUE(waitUntil([&] { return view.ui().accountField->text() == QLatin1String("someone@example.org"); }))
                << "the account fills in when the sign-in chain ends";
        }
    }
}

TEST_F(BoxWindowsTest, BrowserStartsAtTheRoot)
{
    BoxBrowseWindowController browser;
    // With no current folder there is nothing to climb from, and the browser lists the root
    // directly.
    browser.setProfile(signedInProfile(nullptr));
    browser.showWindow();
    ASSERT_TRUE(waitUntil([&] { return listed(browser).size() == 2; }));
    EXPECT_EQ(listed(browser), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(popUpItems(browser), QStringList{QStringLiteral("Box")});
    // The history holds just the root, so there is nowhere to go in either direction, and select
    // stays off while no row is selected.
    EXPECT_FALSE(browser.ui().backButton->isEnabled());
    EXPECT_FALSE(browser.ui().forwardButton->isEnabled());
    EXPECT_FALSE(browser.ui().selectButton->isEnabled());
}

// Counts the notices the browser sends its delegate when a folder has been chosen.
class FolderSelectionRecorder : public QObject, public BoxFolderSelectionProtocol
{
public:
    void profileFolderChanged() override { ++changes; }
    int changes = 0;
};

// Starts from the chosen folder B, so the browser has to find the way up before it can list A, the
// folder that contains it.
TEST_F(BoxWindowsTest, BrowserWalksUpToTheRootAndNavigates)
{
    auto profile = signedInProfile(std::make_shared<BoxFolderInfo>(QStringLiteral("B"), QStringLiteral("12")));
    FolderSelectionRecorder recorder;
    BoxBrowseWindowController browser;
    browser.setProfile(profile);
    browser.setDelegate(&recorder);
    browser.showWindow();
    ASSERT_TRUE(waitUntil([&] { return listed(browser) == QStringList{QStringLiteral("B")}; }));
    // One lookup per level: 12 names 11 as its parent, 11 names 0, and the climb ends there.
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/2.0/folders/12")).size(), 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/2.0/folders/11")).size(), 1);
    // The pop-up runs from the root down, so A, the folder being listed, is at index 1.
    EXPECT_EQ(popUpItems(browser), (QStringList{QStringLiteral("Box"), QStringLiteral("A")}));
    EXPECT_EQ(browser.ui().parentDirectoriesPopUp->currentIndex(), 1);
    EXPECT_EQ(browser.ui().outlineView->selectedItems().size(), 1) << "the current folder is highlighted";
    EXPECT_TRUE(browser.ui().backButton->isEnabled());
    EXPECT_FALSE(browser.ui().forwardButton->isEnabled());

    // Back to the root, then into C: the forward history is dropped.
    browser.ui().backButton->click();
    ASSERT_TRUE(waitUntil([&] { return listed(browser).size() == 2; }));
    EXPECT_TRUE(browser.ui().forwardButton->isEnabled());
    // Row 1 of the root is C. Calling the handler directly avoids having to simulate a mouse
    // double click.
    browser.doubleClickedItem(browser.ui().outlineView->topLevelItem(1));
    // The folder may still be null while the browser is loading, so it is tested before its id is
    // read.
    ASSERT_TRUE(waitUntil([&] { return browser.browseFolder() && browser.browseFolder()->id == QLatin1String("13"); }));
    QTest::qWait(100);
    // The history was Box, A; going back and then into C replaces A, which leaves nothing to go
    // forward to.
    EXPECT_EQ(history(browser), (QStringList{QStringLiteral("Box"), QStringLiteral("C")}));
    EXPECT_FALSE(browser.ui().forwardButton->isEnabled());

    // Pressing select with no row selected: no folder, and the delegate is not told.
    browser.ui().outlineView->clearSelection();
    // The button is off without a selection and would ignore the click, so it is enabled by hand
    // to reach this path.
    browser.ui().selectButton->setEnabled(true);
    browser.ui().selectButton->click();
    // The profile had B before, so pressing select without a row clears the folder rather than
    // keeping it.
    EXPECT_FALSE(profile->currentFolder());
    EXPECT_EQ(recorder.changes, 0);
    EXPECT_FALSE(browser.window()->isVisible());
}

TEST_F(BoxWindowsTest, BrowserSelectsAFolderForTheSettingsView)
{
    auto profile = signedInProfile(nullptr);
    BoxProfileViewController view(profile, auth);
    view.ui().browseButton->click();
    // The browser belongs to the view and is available once the browse button has been clicked.
    BoxBrowseWindowController *browser = view.browseWindowController();
    ASSERT_TRUE(browser);
    // The rows must be there first, since topLevelItem(1) gives null on a shorter list.
    ASSERT_TRUE(waitUntil([&] { return listed(*browser).size() == 2; }));
    browser->ui().outlineView->topLevelItem(1)->setSelected(true);
    browser->ui().selectButton->click();
    ASSERT_TRUE(profile->currentFolder());
    EXPECT_EQ(profile->currentFolder()->description(), QStringLiteral("C:13"));
    // The field shows the name alone, while the profile holds both name and id, C:13.
    EXPECT_EQ(view.ui().folderNameField->text(), QStringLiteral("C"));
}

TEST_F(BoxWindowsTest, BrowserWithoutATokenMakesNoRequest)
{
    BoxBrowseWindowController browser;
    browser.setProfile(std::make_shared<BoxProfile>());
    browser.showWindow();
    // A fixed wait, because the test expects nothing to happen and so has no condition to wait
    // for.
    QTest::qWait(100);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(listed(browser).isEmpty());
    // Not even the root is offered here, unlike for a profile with tokens, where the pop-up shows
    // Box.
    EXPECT_EQ(browser.ui().parentDirectoriesPopUp->count(), 0);
}

} // namespace
