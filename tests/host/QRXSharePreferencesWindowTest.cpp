/*
 * Operates the preferences window through its tree, buttons and an output's own controls, with
 * real output and profile managers that store into a temporary folder. Results are checked in
 * three places: the window, the live manager and the files on disk. Edits are read back through a
 * second manager, which knows only what was saved. A separate test at the end checks whether an
 * output's share window becomes a sheet on the host's window or a free window on top.
 */
#include <host/QRXShareAuthenticationHost.h>
#include <host/QRXShareHostWindow.h>
#include <host/QRXSharePreferencesWindow.h>

#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingProfileManager.h>
#include <QRXSharingPlugins/FileSystem/FileSystemProfile.h>

#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::host;

namespace {

// Selects the output in the tree and is also the first part of its profiles' file names.
const QString kFileSystem = QStringLiteral("com.velmarine.shareplugin.FileSystem");

class PreferencesWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null window.
        ASSERT_TRUE(folder.isValid());
        // Set before the window is built on these profiles, so that what the tests add is written
        // to the temporary folder.
        profiles.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
        authHost = std::make_shared<QRXShareAuthenticationHost>(profiles);
        window = std::make_unique<QRXSharePreferencesWindow>(outputs, profiles, authHost);
        window->show();
    }

    // Bare file names without the folder, in QDir's default order by name.
    QStringList filesOnDisk() const { return QDir(folder.path()).entryList(QDir::Files); }

    // Answers the question the window asks next with `button`; whether it was asked at all.
    std::shared_ptr<bool> answerNextQuestion(QMessageBox::StandardButton button)
    {
        // Shared because the timer's lambda writes it while the caller reads it after the click,
        // and either may let go first.
        auto asked = std::make_shared<bool>(false);
        // Call this before the click that raises the question: the tests expect the answer to be
        // settled when click() returns, so it has to come from a timer that runs meanwhile. As a
        // child of the window, the timer goes away with it if no question ever comes.
        auto *poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, asked, button] {
            auto *box = window->findChild<QMessageBox *>(QStringLiteral("removeProfileQuestion"));
            // Not asked yet, or not shown yet: the next tick, 10 ms later, looks again.
            if (!box || !box->isVisible())
                return;
            *asked = true;
            // Stopped before the button is clicked, so no further tick can answer twice. Deletion
            // is deferred because this code runs inside the timer's own signal.
            poll->deleteLater();
            poll->stop();
            box->button(button)->click();
        });
        poll->start(10);
        return asked;
    }

    // Members are destroyed in reverse order: the window goes first, then the authentication host,
    // then the managers they were built on, and the folder last. Keep this order when adding
    // members.
    QTemporaryDir folder;
    QRXSharingOutputManager outputs;
    QRXSharingProfileManager profiles;
    std::shared_ptr<QRXShareAuthenticationHost> authHost;
    std::unique_ptr<QRXSharePreferencesWindow> window;
};

TEST_F(PreferencesWindowTest, AProfileIsAddedEditedInItsOwnViewAndSaved)
{
    QTreeWidgetItem *output = window->outputItem(kFileSystem);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->text(0), QLatin1String("File"));
    EXPECT_FALSE(output->icon(0).isNull());
    window->tree()->setCurrentItem(output);
    // The selected item is the output itself, not one of its profiles, so there is nothing to
    // remove.
    EXPECT_FALSE(window->removeButton()->isEnabled());
    ASSERT_TRUE(window->addButton()->isEnabled());
    window->addButton()->click();

    ASSERT_EQ(profiles.allProfiles().size(), 1);
    const QString guid = profiles.allProfiles().first()->guid();
    // The file is there as soon as the profile is added, before Apply is clicked.
    EXPECT_EQ(filesOnDisk(), QStringList{kFileSystem + QLatin1Char('.') + guid + QStringLiteral(".plist")});
    ASSERT_NE(window->settingsView(), nullptr);   // the new profile is selected and shown
    EXPECT_TRUE(window->settingsView()->isVisibleTo(window.get()));

    // Edit through the output's own controls, then apply.
    QWidget *view = window->settingsView();
    // The controls are found by object name, so renaming one in the output's view makes findChild
    // return null here.
    view->findChild<QRadioButton *>(QStringLiteral("autoFileNameButton"))->click();
    view->findChild<QRadioButton *>(QStringLiteral("fixedFolderButton"))->click();
    view->findChild<QLineEdit *>(QStringLiteral("folderField"))->setText(QStringLiteral("/edited/folder"));
    window->applyButton()->click();

    // Stands for a restart: this manager shares only the folder with the first one, so it sees the
    // edits only if Apply wrote them to disk.
    QRXSharingProfileManager restarted;
    restarted.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(restarted.loadProfiles());
    // The cast gives null both for an unknown guid and for a profile of another class; the
    // assertion below stops on either.
    const auto stored = std::dynamic_pointer_cast<FileSystemProfile>(restarted.profileForGuid(guid));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fileNameOption(), FileSystemProfile::AutomaticName);
    EXPECT_EQ(stored->folderOption(), FileSystemProfile::FixedFolder);
    EXPECT_EQ(stored->fixedFolderPath(), QLatin1String("/edited/folder"));

    // Closing the window applies pending edits too.
    window->settingsView()->findChild<QLineEdit *>(QStringLiteral("folderField"))->setText(QStringLiteral("/on/close"));
    // Apply was not clicked after the last edit, so only closing can have saved it.
    window->close();
    QRXSharingProfileManager again;
    again.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    again.loadProfiles();
    EXPECT_EQ(std::dynamic_pointer_cast<FileSystemProfile>(again.profileForGuid(guid))->fixedFolderPath(),
              QLatin1String("/on/close"));
}

TEST_F(PreferencesWindowTest, RemovingAProfileDeletesItsFile)
{
    window->tree()->setCurrentItem(window->outputItem(kFileSystem));
    window->addButton()->click();
    // Adding selected the new profile, so the output is selected again before the second one is
    // added.
    window->tree()->setCurrentItem(window->outputItem(kFileSystem));
    window->addButton()->click();   // several profiles are allowed for this output
    ASSERT_EQ(filesOnDisk().size(), 2);
    const QString guid = profiles.allProfiles().first()->guid();
    window->tree()->setCurrentItem(window->profileItem(guid));
    ASSERT_TRUE(window->removeButton()->isEnabled());
    const auto asked = answerNextQuestion(QMessageBox::Yes);
    window->removeButton()->click();
    EXPECT_TRUE(*asked);
    EXPECT_EQ(profiles.profileForGuid(guid), nullptr);
    EXPECT_EQ(window->profileItem(guid), nullptr);
    EXPECT_EQ(filesOnDisk().size(), 1);
    // The other profile still exists, but its settings are not shown in place of the removed
    // one's.
    EXPECT_EQ(window->settingsView(), nullptr);
}

TEST_F(PreferencesWindowTest, RemovingAProfileAsksFirstAndNoKeepsIt)
{
    window->tree()->setCurrentItem(window->outputItem(kFileSystem));
    window->addButton()->click();
    ASSERT_EQ(filesOnDisk().size(), 1);
    const QString guid = profiles.allProfiles().first()->guid();
    window->tree()->setCurrentItem(window->profileItem(guid));
    // The same steps as for a removal, up to the answer; everything checked below must be as it
    // was before the click.
    const auto asked = answerNextQuestion(QMessageBox::No);
    window->removeButton()->click();
    EXPECT_TRUE(*asked);
    EXPECT_NE(profiles.profileForGuid(guid), nullptr);
    EXPECT_NE(window->profileItem(guid), nullptr);
    EXPECT_EQ(filesOnDisk().size(), 1);
    EXPECT_NE(window->settingsView(), nullptr);
}

TEST_F(PreferencesWindowTest, EscapeAndControlWCloseTheWindow)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Esc", Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        // The previous key closed this same window, so each round also shows that it can be opened
        // again.
        window->show();
        window->tree()->setFocus();
        ASSERT_TRUE(window->isVisible());
        // Pressed in the tree, the control that has the focus.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        // sendEvent returns only after the event was handled, so the window's state can be checked
        // right away.
        QCoreApplication::sendEvent(window->tree(), &press);
        EXPECT_FALSE(window->isVisible());
    }
}

// ---- where an output's share window goes ------------------------------------------------------

TEST(ShareWindowPlacement, ASheetOnTheHostsWindowOrAFreeWindowOnTop)
{
    QRXShareHostWindow hostWindow;
    hostWindow.show();
    // A null expectedParent stands for a free window and also for a false result of present(); any
    // other value stands for a sheet on that widget.
    const struct
    {
        const char *name;
        QRXProgressDelegatePtr delegate;
        QWidget *expectedParent;
    } cases[] = {
        {"host without a window for sheets", std::make_shared<test::QRXTestProgressDelegate>(), nullptr},
        {"host answering no window", std::make_shared<test::QRXTestSheetProgressDelegate>(nullptr), nullptr},
        {"host offering its window", std::make_shared<test::QRXTestSheetProgressDelegate>(&hostWindow), &hostWindow},
        {"the share command's own reporter", std::make_shared<QRXShareWindowReporter>(false, &hostWindow), &hostWindow},
        {"the terminal reporter", std::make_shared<QRXShareProgressReporter>(false), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget shareWindow;
        const bool asSheet = QRXSharingWindowPresenter::present(&shareWindow, c.delegate);
        EXPECT_EQ(asSheet, c.expectedParent != nullptr);
        EXPECT_EQ(shareWindow.parentWidget(), c.expectedParent);
        EXPECT_TRUE(shareWindow.isVisible());
        if (c.expectedParent) {
            // Window modality blocks only the parent window and its ancestors, not the rest of the
            // application.
            EXPECT_EQ(shareWindow.windowModality(), Qt::WindowModal);
        } else {
            EXPECT_TRUE(shareWindow.isWindow());
            EXPECT_TRUE(shareWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        }
        // Taken off the host's window again, so that the local widget is owned by nobody else when
        // it goes out of scope.
        shareWindow.setParent(nullptr);
    }
}

} // namespace
