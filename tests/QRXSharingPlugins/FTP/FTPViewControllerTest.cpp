/*
 * Exercises the FTP settings controller through its own widgets and checks that view, profile and
 * keychain stay in step. Tests obtain a controller from the output manager, hand it a profile and
 * then type, click or emit signals on the widgets reached through ui(). Results are read back from
 * the profile object the test still shares with the controller, from an in-memory keychain, or
 * from the widgets themselves. Where a test installs a keychain scope or starts an FTP server, it
 * does so before the controller exists, so that the controller never runs without it.
 */
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/FTP/FTPProfile.h>
#include <QRXSharingPlugins/FTP/FTPViewController.h>

#include "ui_FTPViewController.h"

#include <tests/support/QRXFTPTestServer.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXFTPTestServer;
using qrx::test::QRXMemoryKeyChainBackend;

namespace {

// Service name expected on the stored password item. Together with the profile's guid it is the
// key for loading the password back, so it must match the text the profile code uses.
const QString kService = QStringLiteral("Velmarine FTP Output");

// Looks the controller up by plug-in identifier instead of constructing it, so the tests also
// cover the manager's lookup. Without a profile argument setProfile() is not called and the
// controller keeps its initial state.
std::unique_ptr<FTPViewController> controllerFromManager(const std::shared_ptr<FTPProfile> &profile = nullptr)
{
    const QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller =
        manager.profileViewControllerFor(QStringLiteral("com.velmarine.shareplugin.FTP"), nullptr);
    auto *ftp = dynamic_cast<FTPViewController *>(controller.get());
    EXPECT_NE(ftp, nullptr);
    // Ownership moves from the manager's pointer type to the returned unique_ptr. The cast has to
    // come first, as get() gives null after release(), and without the release both pointers would
    // delete the same object.
    controller.release();
    std::unique_ptr<FTPViewController> result(ftp);
    if (result && profile)
        result->setProfile(profile);
    return result;
}

// Types into a field as a user would and leaves it with Return.
void type(QLineEdit *field, const QString &text)
{
    // Select-all plus Backspace empties the field first, so passing an empty text leaves it blank
    // instead of keeping the old content.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST(FTPViewController, ShowsTheProfileAndTheCustomCodeOnlyForOptionThree)
{
    // Declared before the controller, so it is destroyed after it and the in-memory store outlives
    // everything that may use it.
    QRXMemoryKeyChainBackend::Scope keychain;
    struct Case
    {
        qint64 option;
        int comboIndex;
        bool customCodeShown;
    };
    // Options 0 to 3 map to the pop-up row of the same number. Option 9 has no row, so the index
    // becomes -1 and the custom code editor stays hidden.
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, true}, {9, -1, false}};
    auto controller = controllerFromManager();
    ASSERT_TRUE(controller);
    auto &ui = controller->ui();
    EXPECT_EQ(ui.clipboardOptionButton->count(), 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        auto profile = std::make_shared<FTPProfile>();
        profile->setHost(QStringLiteral("example.org"));
        profile->setPort(2121);
        profile->setPath(QStringLiteral("pub"));
        profile->setUserName(QStringLiteral("ann"));
        profile->setPassword(QStringLiteral("secret"));
        profile->setClipboardOption(c.option);
        profile->setCustomCode(QStringLiteral("[filename]"));
        // One controller serves all the cases, so each round also tests replacing a profile. Going
        // from option 3 to option 9, for example, must hide the editor that the round before had
        // shown.
        controller->setProfile(profile);
        EXPECT_EQ(controller->profile(), profile);
        EXPECT_EQ(ui.serverField->text(), QStringLiteral("example.org"));
        EXPECT_EQ(ui.portField->text(), QStringLiteral("2121"));
        EXPECT_EQ(ui.directoryField->text(), QStringLiteral("pub"));
        EXPECT_EQ(ui.usernameField->text(), QStringLiteral("ann"));
        EXPECT_EQ(ui.passwordField->text(), QStringLiteral("secret"));
        EXPECT_EQ(ui.passwordField->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(ui.storePasswordCheckBox->isChecked());
        EXPECT_EQ(ui.customCodeField->text(), QStringLiteral("[filename]"));
        EXPECT_EQ(ui.clipboardOptionButton->currentIndex(), c.comboIndex);
        // The view is never shown here, so isVisible() would be false for every child. isHidden()
        // reports just the widget's own hidden state.
        EXPECT_EQ(!ui.customClipboardDetailsView->isHidden(), c.customCodeShown);
    }
    // Choosing option 3 in the pop-up shows the editor, another option hides it.
    ui.clipboardOptionButton->setCurrentIndex(3);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand.
    Q_EMIT ui.clipboardOptionButton->activated(3);
    EXPECT_EQ(std::dynamic_pointer_cast<FTPProfile>(controller->profile())->clipboardOption(), 3);
    EXPECT_FALSE(ui.customClipboardDetailsView->isHidden());
    // The current index is still 3 at this point. The editor hides because the handler goes by the
    // index carried in the signal.
    Q_EMIT ui.clipboardOptionButton->activated(1);
    EXPECT_TRUE(ui.customClipboardDetailsView->isHidden());

    controller->setProfile(nullptr);   // a new profile
    ASSERT_TRUE(std::dynamic_pointer_cast<FTPProfile>(controller->profile()));
    EXPECT_TRUE(ui.serverField->text().isEmpty());
    EXPECT_TRUE(ui.customCodeField->text().isEmpty());
}

TEST(FTPViewController, EditsGoToTheProfile)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    auto profile = std::make_shared<FTPProfile>();
    auto controller = controllerFromManager(profile);
    auto &ui = controller->ui();
    type(ui.serverField, QStringLiteral("ftp.example.org"));
    type(ui.directoryField, QStringLiteral("pub/img"));
    type(ui.usernameField, QStringLiteral("ann"));
    type(ui.passwordField, QStringLiteral("typed"));
    type(ui.customCodeField, QStringLiteral("http://x/[filename]"));
    EXPECT_EQ(profile->host(), QStringLiteral("ftp.example.org"));
    EXPECT_EQ(profile->path(), QStringLiteral("pub/img"));
    EXPECT_EQ(profile->userName(), QStringLiteral("ann"));
    EXPECT_EQ(profile->password(), QStringLiteral("typed"));
    EXPECT_EQ(profile->customCode(), QStringLiteral("http://x/[filename]"));
    // The store option is off, so typing a password changes the profile without creating a
    // keychain item.
    EXPECT_TRUE(keychain.store().items().isEmpty());

    // A cleared field unsets the value (the transport then asks for it).
    type(ui.usernameField, QString());
    EXPECT_FALSE(profile->userName());
}

// The port field takes the integer its text starts with, brought into 1...65535.
TEST(FTPViewController, PortFieldKeepsPortsInRange)
{
    // Parsing stops at the first character that is no digit, so "80abc" gives 80. "abc" ends at
    // the lower limit just as "0" does, and a number too large for 64 bits ends at 65535. Empty
    // text means no port at all, not port 1.
    const struct
    {
        const char *typed;
        std::optional<qint64> port;
        const char *shown;
    } cases[] = {
        {"2121", 2121, "2121"}, {"21", 21, "21"},        {"0", 1, "1"},          {"-5", 1, "1"},
        {"70000", 65535, "65535"}, {"80abc", 80, "80"}, {"abc", 1, "1"},      {"99999999999999999999", 65535, "65535"},
        {"", std::nullopt, ""},
    };
    auto profile = std::make_shared<FTPProfile>();
    auto controller = controllerFromManager(profile);
    QLineEdit *field = controller->ui().portField;
    // The profile is shared by all rows, so the last one has to clear the 65535 left by the row
    // before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(profile->port(), c.port);
        // The field is rewritten with the accepted value: after typing 70000 it reads 65535.
        EXPECT_EQ(field->text(), QLatin1String(c.shown));
    }
}

// A placeholder button inserts its title before the field's selection (or at the start when the
// field is not being edited), the cursor goes after it, and the pattern reaches the profile.
TEST(FTPViewController, PlaceholderButtonsInsertAtTheSelection)
{
    auto profile = std::make_shared<FTPProfile>();
    // The custom code field can take focus only while it is visible, so the profile starts with
    // the custom code option.
    profile->setClipboardOption(FTPProfile::CustomCodeLink);
    profile->setCustomCode(QStringLiteral("http://x/.png"));
    auto controller = controllerFromManager(profile);
    auto &ui = controller->ui();
    QWidget *view = controller->prefsView();
    view->show();
    view->activateWindow();
    // A widget gains keyboard focus only in an active window. Without this wait the focus check
    // below could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));

    QTest::mouseClick(ui.datePlaceholderButton, Qt::LeftButton);   // not being edited
    EXPECT_EQ(ui.customCodeField->text(), QStringLiteral("[date]http://x/.png"));
    EXPECT_EQ(profile->customCode(), QStringLiteral("[date]http://x/.png"));

    ui.customCodeField->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.customCodeField->hasFocus(); }, 2000));
    // Drops the "[date]" prefix, so the offsets below count from the plain pattern.
    ui.customCodeField->setText(QStringLiteral("http://x/.png"));
    ui.customCodeField->setSelection(9, 4);   // ".png"
    QTest::mouseClick(ui.fileNamePlaceholderButton, Qt::LeftButton);
    EXPECT_EQ(ui.customCodeField->text(), QStringLiteral("http://x/[filename].png"));
    // 9 characters before the selection plus 10 for "[filename]" make 19, which is where the next
    // placeholder goes.
    EXPECT_EQ(ui.customCodeField->cursorPosition(), 19);
    QTest::mouseClick(ui.fileHashPlaceholderButton, Qt::LeftButton);
    EXPECT_EQ(ui.customCodeField->text(), QStringLiteral("http://x/[filename][filehash].png"));
    EXPECT_EQ(profile->customCode(), QStringLiteral("http://x/[filename][filehash].png"));
    view->hide();
}

// The keychain switch moves the current password into the profile's keychain item and out again.
TEST(FTPViewController, KeychainSwitchStoresAndDeletesThePassword)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    using Item = QRXMemoryKeyChainBackend::Item;
    auto profile = std::make_shared<FTPProfile>();
    profile->setGuid(QStringLiteral("guid-view"));
    profile->setPassword(QStringLiteral("before"));
    auto controller = controllerFromManager(profile);
    auto &ui = controller->ui();

    type(ui.passwordField, QStringLiteral("typed"));
    EXPECT_TRUE(keychain.store().items().isEmpty());
    ui.storePasswordCheckBox->click();
    EXPECT_TRUE(profile->storePasswordInKeychain());
    EXPECT_TRUE(controller->storePasswordInKeychain());
    // Exactly one item exists, and it holds the password typed last, not the "before" the profile
    // started with.
    EXPECT_EQ(keychain.store().items(), (QList<Item>{{kService, QStringLiteral("guid-view"), QString(), "typed"}}));

    // While on, a new password replaces the item's.
    ui.passwordField->selectAll();
    // No Return follows, so the new text is still a pending edit in the field.
    QTest::keyClicks(ui.passwordField, QStringLiteral("changed"));
    controller->profile();   // the host reads the profile: pending edits are applied
    EXPECT_EQ(QRXKeyChain::loadString(kService, QStringLiteral("guid-view")), QStringLiteral("changed"));

    ui.storePasswordCheckBox->click();
    EXPECT_FALSE(profile->storePasswordInKeychain());
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_EQ(profile->password(), QStringLiteral("changed"));   // still held for this session

    // Switching on without a password stores nothing.
    profile->setPassword(std::nullopt);
    // The password was removed directly on the profile, so the profile is set again to make the
    // view drop the "changed" it still displays.
    controller->setProfile(profile);
    // Uses the setter instead of a click, which also shows that the check box follows it.
    controller->setStorePasswordInKeychain(true);
    EXPECT_TRUE(keychain.store().items().isEmpty());
    EXPECT_TRUE(ui.storePasswordCheckBox->isChecked());
}

// The keychain's refusal shows next to the option, and goes once a write succeeds.
TEST(FTPViewController, AKeychainFailureShowsNextToTheOption)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    // Makes the keychain refuse access before the controller is created. The message must still be
    // hidden until a write is attempted.
    keychain.store().setAvailable(false);
    auto profile = std::make_shared<FTPProfile>();
    profile->setGuid(QStringLiteral("guid-view-locked"));
    profile->setPassword(QStringLiteral("typed"));
    auto controller = controllerFromManager(profile);
    auto &ui = controller->ui();
    EXPECT_TRUE(ui.keychainStatusMessage->isHidden());

    ui.storePasswordCheckBox->click();
    EXPECT_FALSE(ui.keychainStatusMessage->isHidden());
    EXPECT_TRUE(ui.keychainStatusMessage->text().startsWith(QLatin1String("The password could not be saved in the keychain.")));
    EXPECT_TRUE(ui.keychainStatusMessage->text().contains(QLatin1String("locked or not running")));
    EXPECT_EQ(ui.keychainStatusMessage->palette().color(QPalette::WindowText), QColor::fromRgbF(1, 0, 0, 1));

    keychain.store().setAvailable(true);
    // The refusal left the option switched on, so entering a password again is enough to trigger a
    // new write.
    type(ui.passwordField, QStringLiteral("retyped"));
    EXPECT_TRUE(ui.keychainStatusMessage->isHidden());
    EXPECT_EQ(QRXKeyChain::loadString(kService, QStringLiteral("guid-view-locked")), QStringLiteral("retyped"));
}

// The login test against a real server: green "Connection Successful" or red "Connection Failed",
// the spinner hidden again afterwards.
TEST(FTPViewController, LoginTestShowsItsColouredResult)
{
    QRXFTPTestServer server;
    ASSERT_TRUE(server.start()) << server.errorOutput().toStdString();
    struct Case
    {
        const char *name;
        std::optional<QString> password;
        bool success;
    };
    const Case cases[] = {
        {"right password", QLatin1String(QRXFTPTestServer::writerPassword), true},
        {"wrong password", QStringLiteral("wrong"), false},
        {"no password", std::nullopt, false},   // refused before connecting
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = std::make_shared<FTPProfile>();
        profile->setHost(QStringLiteral("127.0.0.1"));
        profile->setPort(server.port());
        profile->setUserName(QLatin1String(QRXFTPTestServer::writerName));
        profile->setPassword(c.password);
        auto controller = controllerFromManager(profile);
        auto &ui = controller->ui();
        // A leftover result that the click must clear at once. Otherwise the wait for a non-empty
        // message would end immediately on the old text.
        ui.testStatusMessage->setText(QStringLiteral("old result"));

        ui.testConnectionButton->click();
        // Checked straight after the click. This holds for the missing password too, so even that
        // refusal is reported later and not from within the click.
        EXPECT_FALSE(ui.testSpinner->isHidden());
        EXPECT_NE(ui.testStatusMessage->text(), QStringLiteral("old result"));
        ASSERT_TRUE(test::waitUntil([&] { return !ui.testStatusMessage->text().isEmpty(); }, 20000));
        EXPECT_EQ(ui.testStatusMessage->text(),
                  c.success ? QStringLiteral("Connection Successful") : QStringLiteral("Connection Failed"));
        EXPECT_EQ(ui.testStatusMessage->palette().color(QPalette::WindowText),
                  c.success ? QColor(76, 175, 80) : QColor(255, 0, 0));
        // The spinner may disappear slightly after the message is set, so it gets a wait of its
        // own.
        EXPECT_TRUE(test::waitUntil([&] { return ui.testSpinner->isHidden(); }, 2000));
    }
}

TEST(FTPViewController, TheViewMayGoFirst)
{
    auto controller = controllerFromManager(std::make_shared<FTPProfile>());
    // Deleting the view directly must reset the controller's pointer to it. The calls below then
    // run with no widgets left, including a login test and a request result that arrives after the
    // view has gone.
    delete controller->prefsView();
    EXPECT_EQ(controller->prefsView(), nullptr);
    controller->setProfile(std::make_shared<FTPProfile>());
    controller->testConnectionClicked();
    controller->requestDidFinish(QVariantList{});
    // The profile belongs to the controller's state, not to the view, so it can still be read.
    EXPECT_TRUE(std::dynamic_pointer_cast<FTPProfile>(controller->profile()));
}

} // namespace
