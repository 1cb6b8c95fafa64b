/*
 * The tests drive the profile's view controller through its real widgets: a profile goes in with
 * setProfile, the radio buttons and fields are checked or changed, and the result is read from the
 * same profile object. Controllers come from the output manager by plugin identifier, as a
 * concrete type, so the tests can reach ui(), browseFolder() and folderPanel(). Radio button
 * clicks and a folder chosen in the panel reach the profile directly, while typed text waits until
 * profile() is called. The last test checks that a controller outlives a view deleted by its
 * parent window.
 */
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/FileSystem/FileSystemProfile.h>
#include <QRXSharingPlugins/FileSystem/FileSystemProfileViewController.h>

#include "ui_FileSystemProfileViewController.h"

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

std::shared_ptr<FileSystemProfile> makeProfile(qint32 nameOption, qint32 folderOption)
{
    auto profile = std::make_shared<FileSystemProfile>();
    profile->setFileNameOption(nameOption);
    profile->setFolderOption(folderOption);
    profile->setFixedFileName(QStringLiteral("name"));
    profile->setFixedFolderPath(QStringLiteral("/some/folder"));
    return profile;
}

// The cast pointer is taken before release(), and the new unique_ptr then becomes the single
// owner, so the controller is deleted once. The manager is a local, so the controller goes on
// living after it is gone.
std::unique_ptr<FileSystemProfileViewController> controllerFromManager()
{
    const QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller =
        manager.profileViewControllerFor(QStringLiteral("com.velmarine.shareplugin.FileSystem"), nullptr);
    auto *fileSystem = dynamic_cast<FileSystemProfileViewController *>(controller.get());
    EXPECT_NE(fileSystem, nullptr);
    controller.release();
    return std::unique_ptr<FileSystemProfileViewController>(fileSystem);
}

TEST(FileSystemProfileViewController, ControlsFollowTheProfileAndTheEnablingRules)
{
    // The folder controls are enabled for a name option other than 0, the name field for option 2,
    // and the browse button when the folder controls are enabled and the folder option is 1. So
    // 0/1 leaves browsing off although the fixed folder is selected. The unknown pair 5/3 checks
    // no button, yet 5 is not 0, so the folder controls stay enabled.
    const struct
    {
        qint32 nameOption;
        qint32 folderOption;
        const char *checkedName;     // object name of the checked file-name button, or ""
        const char *checkedFolder;
        bool folderChoices;          // lastFolderButton, fixedFolderButton, folderField
        bool filenameField;
        bool browseButton;
    } cases[] = {
        {0, 0, "askFileNameButton", "lastFolderButton", false, false, false},
        {0, 1, "askFileNameButton", "fixedFolderButton", false, false, false},
        {1, 0, "autoFileNameButton", "lastFolderButton", true, false, false},
        {1, 1, "autoFileNameButton", "fixedFolderButton", true, false, true},
        {2, 0, "fixedFileNameButton", "lastFolderButton", true, true, false},
        {2, 1, "fixedFileNameButton", "fixedFolderButton", true, true, true},
        {5, 3, "", "", true, false, false},
    };
    // One controller serves every row, so setProfile must also undo the previous state: row 5/3
    // follows 2/1 and has to clear both checked buttons.
    auto controller = controllerFromManager();
    ASSERT_TRUE(controller);
    auto &ui = controller->ui();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nameOption << '/' << c.folderOption);
        controller->setProfile(makeProfile(c.nameOption, c.folderOption));
        // Names of checked buttons are joined, so two checked at once give a string that matches
        // no row, and none checked gives an empty one.
        QString checkedName, checkedFolder;
        for (QRadioButton *button : {ui.askFileNameButton, ui.autoFileNameButton, ui.fixedFileNameButton})
            if (button->isChecked())
                checkedName += button->objectName();
        for (QRadioButton *button : {ui.lastFolderButton, ui.fixedFolderButton})
            if (button->isChecked())
                checkedFolder += button->objectName();
        EXPECT_EQ(checkedName, QLatin1String(c.checkedName));
        EXPECT_EQ(checkedFolder, QLatin1String(c.checkedFolder));
        EXPECT_EQ(ui.lastFolderButton->isEnabled(), c.folderChoices);
        EXPECT_EQ(ui.fixedFolderButton->isEnabled(), c.folderChoices);
        EXPECT_EQ(ui.folderField->isEnabled(), c.folderChoices);
        EXPECT_EQ(ui.filenameField->isEnabled(), c.filenameField);
        EXPECT_EQ(ui.browseButton->isEnabled(), c.browseButton);
        EXPECT_EQ(ui.filenameField->text(), QLatin1String("name"));
        EXPECT_EQ(ui.folderField->text(), QLatin1String("/some/folder"));
    }
}

TEST(FileSystemProfileViewController, ClicksChangeTheProfileAndFieldsAreReadBack)
{
    auto controller = controllerFromManager();
    auto &ui = controller->ui();
    const auto profile = makeProfile(0, 0);
    controller->setProfile(profile);
    controller->prefsView()->show();

    ui.fixedFileNameButton->click();
    EXPECT_EQ(profile->fileNameOption(), FileSystemProfile::FixedName);
    EXPECT_TRUE(ui.filenameField->isEnabled());
    // The folder option is still 0 here, so choosing a fixed name alone does not enable browsing.
    EXPECT_FALSE(ui.browseButton->isEnabled());
    ui.fixedFolderButton->click();
    EXPECT_EQ(profile->folderOption(), FileSystemProfile::FixedFolder);
    EXPECT_TRUE(ui.browseButton->isEnabled());
    ui.lastFolderButton->click();
    EXPECT_EQ(profile->folderOption(), FileSystemProfile::LastFolder);
    EXPECT_FALSE(ui.browseButton->isEnabled());
    ui.askFileNameButton->click();
    EXPECT_EQ(profile->fileNameOption(), FileSystemProfile::AskForName);
    EXPECT_FALSE(ui.folderField->isEnabled());

    ui.filenameField->setText(QStringLiteral("typed name"));
    ui.folderField->setText(QStringLiteral("/typed/folder"));
    EXPECT_EQ(profile->fixedFileName(), QLatin1String("name"));   // pending until read back
    const auto edited = std::dynamic_pointer_cast<FileSystemProfile>(controller->profile());
    // profile() hands back the very object given to setProfile, now holding the typed text.
    ASSERT_EQ(edited, profile);
    EXPECT_EQ(edited->fixedFileName(), QLatin1String("typed name"));
    EXPECT_EQ(edited->fixedFolderPath(), QLatin1String("/typed/folder"));
}

TEST(FileSystemProfileViewController, BrowseChoosesTheFixedFolder)
{
    QTemporaryDir folder;
    auto controller = controllerFromManager();
    const auto profile = makeProfile(1, 1);
    profile->setFixedFolderPath(folder.path());
    controller->setProfile(profile);
    controller->browseFolder();
    QFileDialog *panel = controller->folderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    const QString chosen = folder.filePath(QStringLiteral("sub"));
    QDir().mkpath(chosen);
    panel->selectFile(chosen);
    // accept() is protected in QFileDialog but public in QDialog. The cast makes the call compile,
    // and virtual dispatch still runs the file dialog's version.
    static_cast<QDialog *>(panel)->accept();   // as the Save button does
    EXPECT_TRUE(test::waitUntil([&] { return controller->ui().folderField->text() == chosen; }));
    // The chosen folder is in the profile without a call to profile(), unlike typed text.
    EXPECT_EQ(profile->fixedFolderPath(), chosen);
}

TEST(FileSystemProfileViewController, TheViewMayDieWithTheHostsWindowFirst)
{
    auto controller = controllerFromManager();
    auto *window = new QWidget;
    controller->prefsView()->setParent(window);
    delete window;   // takes the embedded view with it
    // Both calls must work without the deleted widgets, so neither may rely on the view still
    // being there.
    controller->setProfile(makeProfile(1, 1));
    EXPECT_NE(controller->profile(), nullptr);
    controller.reset();   // no double delete
}

} // namespace
