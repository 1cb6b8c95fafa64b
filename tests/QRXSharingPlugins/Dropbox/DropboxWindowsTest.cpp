/*
 * Drives the Dropbox windows through their widgets: the options window of a share, the folder
 * browser and the settings view. A fake client serves folder listings page by page and records the
 * calls, so a test can compare what a window shows with what it asked for. Browsers are shared per
 * account, and the tests look them up again by profile to reach the one a window has opened. Where
 * a click blocks until the browser closes, a timer set beforehand makes the choice.
 */
#include "DropboxFakeClient.h"
#include "DropboxTestFixture.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/Dropbox/DropboxBrowser.h>
#include <QRXSharingPlugins/Dropbox/DropboxProfile.h>
#include <QRXSharingPlugins/Dropbox/DropboxPublicShareHandler.h>
#include <QRXSharingPlugins/Dropbox/DropboxShareWindowController.h>
#include <QRXSharingPlugins/Dropbox/DropboxViewController.h>

#include <tests/support/QRXTestProgressDelegate.h>
#include <tests/support/QRXWindowChecks.h>

#include "ui_DropboxBrowser.h"
#include "ui_DropboxShareWindowController.h"
#include "ui_DropboxViewController.h"

#include <QHeaderView>
#include <QTimer>
#include <QUrlQuery>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// Keeps the sign-in callback so that the settings test can finish the sign-in itself; outcome
// reports are ignored.
class RecordingAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    QRX_OBJECT(RecordingAuthDelegate)

public:
    void authenticationSucceededForProfileDict(const QVariantMap &) override {}
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &) override {}
    void authenticationRequiredForProfile(const QRXProfilePtr &, Callback callbackHandler) override
    {
        callback = std::move(callbackHandler);
    }
    Callback callback;
};

QRX_DEFINE_CLASS(RecordingAuthDelegate)

struct RecordingWindowDelegate : DropboxShareWindowDelegate
{
    void dropboxShareWindowShare() override { answers.append(QStringLiteral("share")); }
    void dropboxShareWindowCancel() override { answers.append(QStringLiteral("cancel")); }
    // Collects answers in order, so that a second answer from the same window would be seen.
    QStringList answers;
};

// Builds the path from parent and name: "deep" under "/a" gives "/a/deep", and an empty parent
// gives a path in the root. The fourth value stays empty for a folder.
DropboxMetadata folder(const QString &name, const QString &parent = QString())
{
    const QString path = parent + QLatin1Char('/') + name;
    return {name, path.toLower(), path, std::nullopt};
}

// Differs from a folder by the time in the fourth value, and always lies in the root.
DropboxMetadata file(const QString &name)
{
    return {name, QLatin1Char('/') + name.toLower(), QLatin1Char('/') + name, QStringLiteral("2026-01-01T00:00:00Z")};
}

// A cursor means that more entries follow, so the flag and the cursor can't contradict each other.
DropboxListPage page(QList<DropboxMetadata> entries, const QString &nextCursor = QString())
{
    return {std::move(entries), !nextCursor.isEmpty(), nextCursor};
}

class DropboxWindowsTest : public DropboxServiceTest
{
protected:
    // Pages are stored by folder path, or by cursor for a continuation; the empty key is the root.
    // The root arrives unsorted, in mixed case, with a file among the folders and with "a" held
    // back for the second page, so the browser has to join, filter and sort.
    void SetUp() override
    {
        DropboxServiceTest::SetUp();
        fake->id = QLatin1String(accountId);
        DropboxClientsManager::setClientFactory([fake = fake](const QString &, const QString &) { return fake; });
        link();
        profile->setUserId(QLatin1String(accountId));
        fake->pages.insert(QString(), page({folder(QStringLiteral("b")), file(QStringLiteral("x.png")), folder(QStringLiteral("C"))},
                                           QStringLiteral("more")));
        fake->pages.insert(QStringLiteral("more"), page({folder(QStringLiteral("a"))}));
        fake->pages.insert(QStringLiteral("/a"), page({folder(QStringLiteral("deep"), QStringLiteral("/a"))}));
        // An empty page for a folder without subfolders, so that opening it gets a valid answer.
        fake->pages.insert(QStringLiteral("/b"), page({}));
    }

    // Reads the top-level rows as displayed, which makes both filter and sort order visible.
    QStringList rows(DropboxBrowser *browser)
    {
        QStringList names;
        for (int i = 0; i < browser->ui().outlineView->topLevelItemCount(); ++i)
            names.append(browser->ui().outlineView->topLevelItem(i)->text(0));
        return names;
    }

    // The browser may have listed folders before, so the calls are cleared and the list is loaded
    // afresh. Three rows mean that both pages are in: b and C from the first, a from the second,
    // without x.png.
    DropboxBrowser *openBrowser()
    {
        DropboxBrowser *browser = DropboxBrowser::sharedBrowserWithProfile(profile);
        fake->calls.clear();
        browser->refreshFolderList();
        EXPECT_TRUE(waitUntil([&] { return browser->ui().outlineView->topLevelItemCount() == 3; }, 5000));
        return browser;
    }

    void doubleClick(DropboxBrowser *browser, int row)
    {
        // Calls the slot directly, then lets the event loop run so that the listing can arrive
        // before the test looks at the rows.
        browser->itemDoubleClicked(browser->ui().outlineView->topLevelItem(row));
        QTest::qWait(30);
    }

    std::shared_ptr<DropboxFakeClient> fake = std::make_shared<DropboxFakeClient>();
    std::shared_ptr<DropboxProfile> profile = std::make_shared<DropboxProfile>();
};

// No folder gives an empty label, while the root, which has no last component, is shown as
// "Dropbox".
TEST(DropboxFolderLabel, ShowsTheLastComponent)
{
    EXPECT_EQ(dropboxFolderLabel(std::nullopt), QString());
    EXPECT_EQ(dropboxFolderLabel(QStringLiteral("/")), QStringLiteral("Dropbox"));
    EXPECT_EQ(dropboxFolderLabel(QStringLiteral("/Work/Shots")), QStringLiteral("Shots"));
    EXPECT_EQ(dropboxFolderLabel(QStringLiteral("/Velmarine")), QStringLiteral("Velmarine"));
}

TEST_F(DropboxWindowsTest, UploadIsEnabledOnlyWithANameAndReportsOnce)
{
    // Shared with the window, which writes edits straight into it; the test reads the typed name
    // from here before any button is pressed.
    auto info = std::make_shared<DropboxUploadInfo>(DropboxUploadInfo{QStringLiteral("Report"), QStringLiteral("/Work/Shots")});
    profile->setOpenDialogPref(true);
    RecordingWindowDelegate delegate;
    DropboxShareWindowController window(QStringLiteral("DropboxShareWindowController"), profile, info);
    window.setDelegate(&delegate);
    EXPECT_EQ(window.ui().folderNameField->text(), QStringLiteral("Shots"));
    EXPECT_TRUE(window.ui().askForFilenameCheckbox->isChecked());
    // Names of nothing but spaces and tabs count as empty and keep the button disabled.
    for (const char *name : {"", "  ", "\t \t"}) {
        window.ui().fileNameField->setText(QLatin1String(name));
        EXPECT_FALSE(window.ui().uploadButtonRight->isEnabled()) << '"' << name << '"';
    }
    // One visible character is enough to enable the button, and the name is passed on with its
    // leading white space, not trimmed.
    window.ui().fileNameField->setText(QStringLiteral("\t \tx"));
    EXPECT_TRUE(window.ui().uploadButtonRight->isEnabled());
    EXPECT_EQ(info->fileName, QStringLiteral("\t \tx"));
    window.ui().askForFilenameCheckbox->setChecked(false);
    window.ui().uploadButtonRight->click();
    // The window has given its answer with the first click, so this one must not add "cancel".
    window.ui().cancelButtonRight->click();
    EXPECT_EQ(delegate.answers, QStringList{QStringLiteral("share")});
    // The box was cleared before the upload, and the share stores that choice in the profile for
    // the next time.
    EXPECT_FALSE(profile->openDialogPref());
}

TEST_F(DropboxWindowsTest, BrowsingInTheOptionsWindowAlsoChangesTheDefaultFolder)
{
    auto info = std::make_shared<DropboxUploadInfo>(DropboxUploadInfo{QStringLiteral("Report"), std::nullopt});
    DropboxShareWindowController window(QStringLiteral("DropboxShareWindowController"), profile, info);
    EXPECT_EQ(window.ui().folderNameField->text(), QString());
    // The click on the browse button returns with the choice already made, so the browser must be
    // operated from a timer that fires while the click is still running. Set after the click, it
    // would come too late.
    QTimer::singleShot(50, [this] {
        DropboxBrowser *browser = DropboxBrowser::sharedBrowserWithProfile(profile);
        waitUntil([browser] { return browser->ui().outlineView->topLevelItemCount() == 3; }, 5000);
        // The rows are sorted a, b, C, so row 1 is b.
        browser->ui().outlineView->topLevelItem(1)->setSelected(true);
        browser->ui().chooseButton->click();
    });
    window.ui().browseButton->click();
    EXPECT_EQ(info->folderName, QStringLiteral("/b"));
    // The choice goes to two places: the upload at hand and the profile's default for later ones.
    EXPECT_EQ(profile->defaultFolderName(), QStringLiteral("/b"));
    EXPECT_EQ(window.ui().folderNameField->text(), QStringLiteral("b"));

    // Cancel in the browser changes nothing.
    QTimer::singleShot(50, [this] { DropboxBrowser::sharedBrowserWithProfile(profile)->ui().cancelButton->click(); });
    window.ui().browseButton->click();
    EXPECT_EQ(info->folderName, QStringLiteral("/b"));
}

// Runs a share that asks for options first, once confirmed and once cancelled, and checks that the
// typed name decides the path.
TEST_F(DropboxWindowsTest, TheOptionsWindowOfAShare)
{
    struct Case
    {
        const char *name;
        bool upload;
        Kind kind;
    };
    // The host offers a window for sheets; the options window is a free window all the same.
    QWidget hostWindow;
    hostWindow.resize(300, 200);
    hostWindow.show();
    for (const Case &c : {Case{"upload", true, Kind::Succeeded}, Case{"cancel", false, Kind::Cancelled}}) {
        SCOPED_TRACE(c.name);
        fake->calls.clear();
        // This makes the share open its options window. It is set in each case because the upload
        // case switches it off.
        profile->setOpenDialogPref(true);
        auto capture = std::make_shared<QRXSharingCaptureInfo>();
        capture->setTitle(QStringLiteral("Report"));
        capture->setFileURL(QUrl::fromLocalFile(writeFile(QStringLiteral("c.png"), "data")));
        auto delegate = std::make_shared<QRXTestSheetProgressDelegate>(&hostWindow);
        auto handler = std::make_shared<DropboxPublicShareHandler>();
        handler->shareCapture(capture, delegate, profile);
        // The window appears some time after the call, and until then the handler returns null.
        ASSERT_TRUE(waitUntil([&] { return handler->shareWindowController() != nullptr; }, 5000));
        DropboxShareWindowController *window = handler->shareWindowController();
        expectFreeCentredWindowOnTop(window->window());
        EXPECT_EQ(window->ui().fileNameField->text(), QStringLiteral("Report"));
        if (c.upload) {
            // The field starts with the title "Report", and typing would otherwise add to it.
            window->ui().fileNameField->clear();
            QTest::keyClicks(window->ui().fileNameField, QStringLiteral("Renamed"));
            window->ui().askForFilenameCheckbox->setChecked(false);
            window->ui().uploadButtonRight->click();
        } else {
            window->ui().cancelButtonRight->click();
        }
        ASSERT_TRUE(delegate->waitForOutcome(5000));
        ASSERT_EQ(delegate->outcomes().size(), 1);
        EXPECT_EQ(delegate->outcomes().first().kind, c.kind);
        EXPECT_FALSE(window->window()->isVisible());
        if (c.upload) {
            // The extension still comes from the capture file: "Renamed" and c.png give
            // /Renamed.png.
            EXPECT_EQ(fake->calls.first().path, QStringLiteral("/Renamed.png"));
            EXPECT_FALSE(profile->openDialogPref());
        } else {
            // Cancelling ends the share before the client is used at all.
            EXPECT_TRUE(fake->calls.isEmpty());
        }
    }
}

// Expects one request for the first page and one for its continuation, and no file among the rows.
TEST_F(DropboxWindowsTest, TheBrowserListsEveryPageThenShowsFoldersSorted)
{
    DropboxBrowser *browser = openBrowser();
    // The order ignores case; sorting by character code would put C in front of a and b.
    EXPECT_EQ(rows(browser), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
    EXPECT_EQ(fake->operations(), (QStringList{QStringLiteral("list"), QStringLiteral("continue")}));
    // With no row selected the folder being shown counts as selected, here the root.
    EXPECT_EQ(browser->selectedFolder(), browser->rootFolder());
    EXPECT_EQ(browser->window()->windowTitle(), QStringLiteral("Select Destination Folder"));

    // The name header twice: descending, then ascending again.
    browser->outlineViewDidClickTableColumn(0);
    EXPECT_EQ(rows(browser), (QStringList{QStringLiteral("C"), QStringLiteral("b"), QStringLiteral("a")}));
    browser->outlineViewDidClickTableColumn(0);
    EXPECT_EQ(rows(browser), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
}

// Walks back, forward and sideways through the folders to check what enters the history and when a
// folder is listed again.
TEST_F(DropboxWindowsTest, HistoryAndListingOncePerFolder)
{
    DropboxBrowser *browser = openBrowser();
    fake->calls.clear();
    doubleClick(browser, 0);   // a
    EXPECT_EQ(browser->currentFolder()->metadata().name, QStringLiteral("a"));
    EXPECT_EQ(rows(browser), QStringList{QStringLiteral("deep")});
    // The pop-up holds the way down from the root, so in folder a it has the root at index 0 and a
    // at index 1.
    EXPECT_EQ(browser->ui().parentDirectoriesPopUp->count(), 2);
    EXPECT_EQ(browser->ui().parentDirectoriesPopUp->itemText(0), QStringLiteral("Dropbox"));
    EXPECT_EQ(browser->history().size(), 2);

    browser->navButtonPressed(0);   // back to the root
    EXPECT_EQ(browser->currentFolder(), browser->rootFolder());
    EXPECT_TRUE(browser->ui().forwardButton->isEnabled());
    fake->calls.clear();
    doubleClick(browser, 0);   // a again: listed already, no request; the forward entry is the same node
    EXPECT_TRUE(fake->calls.isEmpty());
    // The history stays [root, a]: opening the folder that is next in it moves forward and adds no
    // second entry.
    EXPECT_EQ(browser->history().size(), 2);

    // Goes back once more, so that a is again ahead in the history when b is opened. The result is
    // [root, b], with nothing left to go forward to.
    browser->navButtonPressed(0);
    doubleClick(browser, 1);   // b: replaces the forward history
    ASSERT_EQ(browser->history().size(), 2);
    EXPECT_EQ(browser->history().last()->metadata().name, QStringLiteral("b"));
    EXPECT_FALSE(browser->ui().forwardButton->isEnabled());

    // A pop-up item shows its folder without touching the history.
    browser->changeDirectory(0);
    EXPECT_EQ(browser->currentFolder(), browser->rootFolder());
    // The position still points at b although the root is shown, so shown folder and history
    // position can differ.
    EXPECT_EQ(browser->historyLocation(), 1);
}

// Browsers are kept by account id, not by profile object: another profile with the same id gets
// the same browser, another id gets its own.
TEST_F(DropboxWindowsTest, ABrowserPerAccount)
{
    DropboxBrowser *first = DropboxBrowser::sharedBrowserWithProfile(profile);
    auto sameAccount = std::make_shared<DropboxProfile>();
    sameAccount->setUserId(profile->userId());
    EXPECT_EQ(DropboxBrowser::sharedBrowserWithProfile(sameAccount), first);
    auto other = std::make_shared<DropboxProfile>();
    other->setUserId(QStringLiteral("dbid:OTHER"));
    DropboxBrowser *second = DropboxBrowser::sharedBrowserWithProfile(other);
    EXPECT_EQ(second->profile()->userId(), QStringLiteral("dbid:OTHER"));
    auto unset = std::make_shared<DropboxProfile>();
    // A profile without an id gets a browser too, and not one that belongs to an account.
    EXPECT_EQ(DropboxBrowser::sharedBrowserWithProfile(unset)->profile()->userId(), std::nullopt);
}

TEST_F(DropboxWindowsTest, ChoosingAFolderInTheSettingsView)
{
    DropboxViewController controller(profile);
    // Prepares the answer before the browser opens: the timer waits for the three rows, selects
    // the given one and presses Choose. A negative row selects nothing.
    auto choose = [this](int row) {
        QTimer::singleShot(50, [this, row] {
            DropboxBrowser *browser = DropboxBrowser::sharedBrowserWithProfile(profile);
            waitUntil([browser] { return browser->ui().outlineView->topLevelItemCount() == 3; }, 5000);
            if (row >= 0)
                browser->ui().outlineView->topLevelItem(row)->setSelected(true);
            browser->ui().chooseButton->click();
        });
    };
    // Row 2 of a, b, C.
    choose(2);
    controller.browseFolders();
    EXPECT_EQ(profile->defaultFolderName(), QStringLiteral("/C"));
    EXPECT_EQ(controller.ui().folderNameLabel->text(), QStringLiteral("C"));
    choose(-1);   // nothing selected while the root is shown: the root
    controller.browseFolders();
    // The root is stored as no folder at all and not as "/", so the label is empty too.
    EXPECT_EQ(profile->defaultFolderName(), std::nullopt);
    EXPECT_EQ(controller.ui().folderNameLabel->text(), QString());
}

// Takes the settings view from signed out to signed in and back, and checks its buttons and labels
// at each stage.
TEST_F(DropboxWindowsTest, SettingsViewSignInAndOut)
{
    fake->createdDisplayPath = QStringLiteral("/Velmarine");
    DropboxClientsManager::unlinkAndResetClients();
    profile->setUserId(std::nullopt);
    auto auth = std::make_shared<RecordingAuthDelegate>();
    DropboxViewController controller(profile, auth);
    EXPECT_EQ(controller.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
    EXPECT_FALSE(controller.ui().browseButton->isEnabled());

    controller.ui().authorizeButton->click();
    ASSERT_EQ(workspace.workspace().openedURLs().size(), 1);
    // The scopes are one parameter separated by spaces. Full decoding turns the escaped spaces
    // back, so the text can be compared with the joined list.
    EXPECT_EQ(QUrlQuery(workspace.workspace().openedURLs().first()).queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              DropboxViewController::scopes().join(QLatin1Char(' ')));
    EXPECT_EQ(DropboxViewController::scopes().size(), 9);
    ASSERT_TRUE(auth->callback);
    // The account must be stored before the callback, because the view then needs a client to
    // fetch the name and create the folder.
    link();
    auth->callback(QVariantMap{{QStringLiteral("userId"), QLatin1String(accountId)}}, std::nullopt);
    // The folder label depends on an answer from the client, so it changes some time after the
    // callback. The remaining checks follow once it has.
    ASSERT_TRUE(waitUntil([&] { return controller.ui().folderNameLabel->text() == QLatin1String("Velmarine"); }, 5000));
    EXPECT_EQ(controller.ui().accountNameLabel->text(), QStringLiteral("Ann Smith"));
    EXPECT_EQ(controller.ui().authorizeButton->text(), QStringLiteral("Sign Out"));
    EXPECT_TRUE(controller.ui().browseButton->isEnabled());
    EXPECT_TRUE(profile->createdVelmarineFolder());

    // The same button now signs out. The view is back to its first state as soon as the click
    // returns, so no wait is needed.
    controller.ui().authorizeButton->click();
    EXPECT_EQ(controller.ui().authorizeButton->text(), QStringLiteral("Sign In..."));
    EXPECT_EQ(controller.ui().accountNameLabel->text(), QString());
    // Signing out also drops the stored account, so its id no longer leads to a client.
    EXPECT_FALSE(DropboxClientsManager::authorizedClient(QLatin1String(accountId)));
}

} // namespace
