/*
 * Runs the Program output's settings controller through its real modal dialogs with no one at the
 * screen. The fixture writes two desktop entries to a temporary folder, registers them with a fake
 * workspace and collects the icon notifications. A test gets its controller from the output
 * manager, queues ModalSteps for the windows it expects and then calls chooseApplication(). That
 * call runs nested event loops in which the queue's timer acts on the windows. Once it returns,
 * the test compares profile, label and notifications with what the choice should have left behind.
 */
#include "ProgramTestEnvironment.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Program/ProgramProfile.h>
#include <QRXSharingPlugins/Program/ProgramProfileViewController.h>

#include "ui_ProgramProfileViewController.h"

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test::program;
using qrx::test::QRXFakeWorkspace;

namespace {

// Acts on modal windows as they come up, one step each, in order. A step waits for the modal window
// of its object name; a window nobody expected, or a step that waits too long, is closed with
// reject() so no test hangs. A window that had its step is left alone when it comes back on top.
class ModalSteps
{
public:
    using Step = std::pair<QString, std::function<void(QWidget *)>>;

    // The ten seconds run from construction and cover the whole queue, not a single step, so build
    // the object just before the call that opens the first window.
    explicit ModalSteps(std::deque<Step> steps) : m_steps(std::move(steps)), m_deadline(10000)
    {
        // A timer still fires inside a dialog's nested event loop, which is how poll() gets
        // control while the test itself is blocked in chooseApplication().
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    // A step leaves the queue before its action runs, so true means that the windows came up, not
    // that the actions passed their checks. An ASSERT that fails in an action returns from that
    // action alone.
    bool done() const { return m_steps.empty(); }
    QStringList unexpected;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The deadline is tested before m_handled. An action may return early on a failed ASSERT
        // and leave its window open; that window counts as handled, so with the two tests swapped
        // it would never be closed.
        if (m_deadline.hasExpired()) {
            unexpected << modal->objectName() + QStringLiteral(" (still open)");
            close(modal);
        } else if (m_handled.contains(modal)) {
            // When the file panel closes, the application panel below it can be on top again with
            // the queue already empty. Without this branch the last one would report it as
            // unexpected and reject it.
            return;
        } else if (!m_steps.empty() && modal->objectName() == m_steps.front().first) {
            m_handled << modal;
            // Moved out of the queue first, because pop_front() destroys the entry that holds the
            // function.
            auto action = std::move(m_steps.front().second);
            m_steps.pop_front();
            action(modal);
        } else if (m_steps.empty()) {
            // A window with another name is closed at once only when no steps remain. While one is
            // still waiting, such a window matches no branch and stays open until the deadline.
            unexpected << modal->objectName();
            close(modal);
        }
    }

    static void close(QWidget *modal)
    {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::deque<Step> m_steps;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
    QList<QWidget *> m_handled;   // compared, never dereferenced
};

// Looks the controller up by its output identifier, so the tests also cover the manager's lookup.
// A null profile is passed on as it is. The result is null if the manager gives no controller of
// the expected class.
std::unique_ptr<ProgramProfileViewController> controllerFor(const QRXProfilePtr &profile)
{
    const QRXSharingOutputManager manager;
    QRXProfileViewControllerPtr controller = manager.profileViewControllerFor(
        QStringLiteral("com.velmarine.shareplugin.Program"), nullptr);
    auto *program = dynamic_cast<ProgramProfileViewController *>(controller.get());
    EXPECT_NE(program, nullptr);
    // Ownership moves from the base class pointer to one of the derived class: the first lets go
    // before the second takes the same object, so it is deleted once.
    controller.release();
    std::unique_ptr<ProgramProfileViewController> owned(program);
    if (owned)
        owned->setProfile(profile);
    return owned;
}

// Compares the URL kept under Qt::UserRole, because the row text may be a display name: the
// viewer's row reads "Image Viewer". Returns null when no row matches, which the "nothing picked"
// case relies on.
QListWidgetItem *itemFor(QListWidget *list, const QUrl &url)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toUrl() == url)
            return list->item(row);
    }
    return nullptr;
}

class ProgramViewControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // One entry opens captures and the other opens text, so the tests have an application to
        // accept and one to refuse.
        viewer = writeDesktopEntry(m_dir.path(), QStringLiteral("viewer"), "image/png;video/mp4;");
        editor = writeDesktopEntry(m_dir.path(), QStringLiteral("editor"), "text/plain;");
        workspace.setInstalledApplications({editor, viewer});
        workspace.setDisplayName(viewer, QStringLiteral("Image Viewer"));
        // Much larger than the 44 by 44 icon expected in the profile, so that size can't come from
        // a plain copy.
        QImage icon(256, 256, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        workspace.setIcon(viewer, icon);
        profile = ProgramProfile::defaultProfile();
        profile->setGuid(QStringLiteral("G-1"));
        // The callback captures the fixture and the default center outlives it, so TearDown() has
        // to remove the observer.
        m_token = QRXNotificationCenter::defaultCenter().addObserver(
            QStringLiteral("outputProfileIconChangedNotification"),
            [this](const QRXNotification &notification) { notifications << notification; });
    }

    void TearDown() override { QRXNotificationCenter::defaultCenter().removeObserver(m_token); }

    QTemporaryDir m_dir;
    QRXFakeWorkspace::Scope scope;
    // Must stay below scope: members are built in the order of declaration, and this reference is
    // taken from it.
    QRXFakeWorkspace &workspace = scope.workspace();
    QUrl viewer;
    QUrl editor;
    std::shared_ptr<ProgramProfile> profile;
    QList<QRXNotification> notifications;
    QRXNotificationCenter::Token m_token = 0;
};

// The expected label is the last part of the URL's path: "/Applications/Preview.app" gives
// "Preview.app". A profile of another output's class gives an empty label, yet the controller
// still returns it from profile().
TEST_F(ProgramViewControllerTest, TheLabelNamesTheChosenApplication)
{
    const auto withBundle = ProgramProfile::defaultProfile();
    withBundle->setApplicationURL(QUrl::fromLocalFile(QStringLiteral("/Applications/Preview.app")));
    const struct
    {
        const char *name;
        QRXProfilePtr profile;
        const char *label;
    } cases[] = {
        {"an application", withBundle, "Preview.app"},
        {"none", ProgramProfile::defaultProfile(), ""},
        {"another output's profile", std::make_shared<qrx::test::QRXTestProfile>(), ""},
    };
    auto controller = controllerFor(nullptr);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->ui().appLabel->text(), QString());
    // One controller goes through the cases in order, so "none" also proves that "Preview.app"
    // from the case before is cleared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setProfile(c.profile);
        EXPECT_EQ(controller->ui().appLabel->text(), QLatin1String(c.label));
        EXPECT_EQ(controller->profile(), c.profile);
    }
    EXPECT_EQ(controller->prefsView()->findChild<QLabel *>(QStringLiteral("appLabel")), controller->ui().appLabel);
}

// A bundle is a directory on disk, as writeBundle() creates it. The disabled "Notes" bundle next
// to the enabled plain folder shows that bundles are judged by the extensions they declare and not
// let through as folders.
TEST_F(ProgramViewControllerTest, OnlyApplicationsThatOpenCapturesCanBePicked)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Folder"));
    const struct
    {
        const char *name;
        QUrl url;
        bool enabled;
    } cases[] = {
        {"a folder", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Folder"))), true},
        {"a desktop entry for images", viewer, true},
        {"a desktop entry for text", editor, false},
        {"a bundle for images", writeBundle(m_dir.path(), QStringLiteral("Paint"), {QStringLiteral("png")}), true},
        {"a bundle for text", writeBundle(m_dir.path(), QStringLiteral("Notes"), {QStringLiteral("txt")}), false},
        {"a plain file", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("editor.desktop.bak"))), false},
        {"nothing", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.desktop"))), false},
    };
    // The table holds URLs only, so it is enough that this file exists before the loop runs.
    // "missing.desktop" is never written.
    writeFile(m_dir.filePath(QStringLiteral("editor.desktop.bak")), "text");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramProfileViewController::panelShouldEnableURL(c.url), c.enabled);
    }
    EXPECT_EQ(ProgramProfileViewController::applicationsFolder(), systemApplications());
}

TEST_F(ProgramViewControllerTest, ChoosingAnInstalledApplicationSetsItsIconAndLabel)
{
    auto controller = controllerFor(profile);
    ASSERT_TRUE(controller);
    // The step runs inside chooseApplication() and captures by reference, so the locals it uses
    // must outlive that call.
    ModalSteps steps({{QStringLiteral("ProgramApplicationPanel"), [&](QWidget *panel) {
                           auto *list = panel->findChild<QListWidget *>(QStringLiteral("applicationList"));
                           ASSERT_NE(list, nullptr);
                           ASSERT_EQ(list->count(), 2);
                           EXPECT_EQ(list->item(0)->text(), QLatin1String("editor.desktop"));   // by name
                           EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEnabled);
                           QListWidgetItem *item = itemFor(list, viewer);
                           ASSERT_NE(item, nullptr);
                           EXPECT_EQ(item->text(), QLatin1String("Image Viewer"));
                           EXPECT_TRUE(item->flags() & Qt::ItemIsEnabled);
                           list->setCurrentItem(item);
                           // Emitted by hand in place of a double click or the Enter key. No
                           // button is pressed afterwards, so activation alone must accept the
                           // panel.
                           Q_EMIT list->itemActivated(item);
                       }}});
    controller->chooseApplication();
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(steps.unexpected.isEmpty()) << steps.unexpected.join(QLatin1Char(' ')).toStdString();

    EXPECT_EQ(profile->applicationURL(), viewer);
    EXPECT_EQ(profile->applicationIcon().size(), QSize(44, 44));
    // The label keeps the file name although the panel listed the same application by its display
    // name.
    EXPECT_EQ(controller->ui().appLabel->text(), QLatin1String("viewer.desktop"));
    // Choosing sets both a URL and an icon, yet one notification is expected for the whole choice.
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications.first().userInfo.value(QStringLiteral("profileGuid")), QVariant(QStringLiteral("G-1")));
}

TEST_F(ProgramViewControllerTest, TheFilePanelFindsAnApplicationAnywhere)
{
    // These two lie in the system folder and are not among the fake workspace's installed
    // applications, so the test reaches them through the "other" button and the file panel.
    const QUrl other = writeDesktopEntry(systemApplications(), QStringLiteral("other-viewer"), "image/gif;");
    const QUrl text = writeDesktopEntry(systemApplications(), QStringLiteral("other-editor"), "text/plain;");
    profile->setGuid(QString());
    auto controller = controllerFor(profile);
    ModalSteps steps({
        {QStringLiteral("ProgramApplicationPanel"),
         [](QWidget *panel) {
             auto *button = panel->findChild<QPushButton *>(QStringLiteral("otherButton"));
             ASSERT_NE(button, nullptr);
             // Posted instead of clicked here, so that the step returns first. The click opens the
             // next modal window and blocks until it closes; inside the step it would hold up
             // poll(), whose timer does not fire again while its own slot is running.
             QTimer::singleShot(0, button, &QPushButton::click);
         }},
        {QStringLiteral("ProgramApplicationFilePanel"),
         [&](QWidget *widget) {
             auto *files = qobject_cast<QFileDialog *>(widget);
             ASSERT_NE(files, nullptr);
             EXPECT_EQ(files->directory().absolutePath(), systemApplications());
             // The dialog's view sits on a proxy, so an index of the file system model has to be
             // mapped before its flags show what the user could pick.
             auto *proxy = qobject_cast<QSortFilterProxyModel *>(files->proxyModel());
             ASSERT_NE(proxy, nullptr);
             auto *model = qobject_cast<QFileSystemModel *>(proxy->sourceModel());
             ASSERT_NE(model, nullptr);
             const auto flagsOf = [&](const QUrl &url) {
                 return proxy->mapFromSource(model->index(url.toLocalFile())).flags();
             };
             // QFileSystemModel reads folders in the background, so the entry may not be there at
             // once.
             EXPECT_TRUE(qrx::test::waitUntil([&] { return model->index(text.toLocalFile()).isValid(); }));
             // Both files are desktop entries in the same folder, so the difference comes from
             // their MIME types.
             EXPECT_FALSE(flagsOf(text) & Qt::ItemIsEnabled);
             EXPECT_TRUE(flagsOf(other) & Qt::ItemIsEnabled);
             // As typed into the name field (which has the focus, so selectFile() leaves it alone).
             auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
             ASSERT_NE(name, nullptr);
             name->setText(QFileInfo(other.toLocalFile()).fileName());
             // QFileDialog declares accept() protected, while in QDialog it is public; the cast
             // makes the call legal and virtual dispatch still reaches the file dialog's version.
             // It is posted so that the step ends before the dialog does.
             QTimer::singleShot(0, files, [files] { static_cast<QDialog *>(files)->accept(); });
         }},
    });
    controller->chooseApplication();
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(steps.unexpected.isEmpty()) << steps.unexpected.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(profile->applicationURL(), other);
    EXPECT_EQ(controller->ui().appLabel->text(), QLatin1String("other-viewer.desktop"));
    EXPECT_TRUE(notifications.isEmpty());   // no guid yet
}

TEST_F(ProgramViewControllerTest, RefusedOrCancelledChoicesChangeNothing)
{
    const auto before = ProgramProfile::defaultProfile();
    const struct
    {
        const char *name;
        bool accept;
        std::function<QUrl()> pick;
        bool alert;
    } cases[] = {
        {"cancelled", false, [&] { return viewer; }, false},
        {"an application for text", true, [&] { return editor; }, true},
        {"nothing picked", true, [] { return QUrl(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's profile, so its URL and icon are put back each time;
        // otherwise a change made by one case could pass for the next one's starting state.
        profile->setApplicationURL(QUrl::fromLocalFile(QStringLiteral("/Applications/Preview.app")));
        profile->setApplicationIcon(QImage());
        auto controller = controllerFor(profile);
        // Filled in by the alert step. They stay empty when no alert is expected, which is what
        // the comparisons below look for.
        QString alertText, alertInformative;
        std::deque<ModalSteps::Step> list = {
            {QStringLiteral("ProgramApplicationPanel"), [&](QWidget *panel) {
                 auto *items = panel->findChild<QListWidget *>(QStringLiteral("applicationList"));
                 if (QListWidgetItem *item = itemFor(items, c.pick()))
                     items->setCurrentItem(item);
                 else
                     items->setCurrentItem(nullptr);
                 auto *dialog = qobject_cast<QDialog *>(panel);
                 c.accept ? dialog->accept() : dialog->reject();
             }}};
        // Without this step an alert after cancelling would find the queue empty, be rejected and
        // show up in steps.unexpected.
        if (c.alert) {
            list.push_back({QStringLiteral("ProgramUnsupportedAlert"), [&](QWidget *widget) {
                                auto *alert = qobject_cast<QMessageBox *>(widget);
                                ASSERT_NE(alert, nullptr);
                                alertText = alert->text();
                                alertInformative = alert->informativeText();
                                EXPECT_EQ(alert->icon(), QMessageBox::Warning);
                                alert->accept();
                            }});
        }
        // A new object for each case, so each gets its own ten seconds.
        ModalSteps steps(std::move(list));
        controller->chooseApplication();
        EXPECT_TRUE(steps.done());
        EXPECT_TRUE(steps.unexpected.isEmpty()) << steps.unexpected.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(alertText, c.alert ? QStringLiteral("Application not supported") : QString());
        EXPECT_EQ(alertInformative, c.alert ? QStringLiteral("Apps must support opening images or videos.") : QString());
        EXPECT_EQ(profile->applicationURL(), QUrl::fromLocalFile(QStringLiteral("/Applications/Preview.app")));
        EXPECT_TRUE(profile->applicationIcon().isNull());
        EXPECT_EQ(controller->ui().appLabel->text(), QLatin1String("Preview.app"));
        EXPECT_TRUE(notifications.isEmpty());
    }
}

} // namespace
