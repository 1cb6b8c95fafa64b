/*
 * Lets the user walk the account's folder tree and store one folder as the profile's destination.
 * Opening climbs from the parent of the current folder to the root, one request per level, and
 * turns the result into the visited-folder history. After that, double clicks, the path pop-up and
 * the root row add to the history through getBoxFolderAtChangeHistory, while back and forward only
 * move the position in it. Both routes end in getBoxFolderAt, which empties the list, rebuilds the
 * pop-up and requests the subfolders. Row n of the list stands for entry n of m_boxDirFeed, so the
 * two must change together.
 */
#include "BoxBrowseWindowController.h"

#include "BoxAPI.h"
#include "BoxProfile.h"
#include "BoxShareWindowDelegate.h"
#include "BoxStrings.h"
#include "ui_BoxBrowseWindowController.h"

#include <QDialog>

#include <algorithm>

namespace qrx {

// setupUi builds the widgets inside m_window, so the dialog must exist before the constructor body
// runs. The arrows and Select start disabled, because there is no history and no row yet.
BoxBrowseWindowController::BoxBrowseWindowController()
    : m_ui(std::make_unique<Ui::BoxBrowseWindowController>())
    , m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(box::tr("Choose a Box Folder"));
    m_ui->selectButton->setText(box::tr("Select"));
    m_ui->cancelButton->setText(box::tr("Cancel"));
    m_ui->tableView->addItem(QStringLiteral(NEVER_TRANSLATE("Box")));

    connect(m_ui->selectButton, &QPushButton::clicked, this, &BoxBrowseWindowController::select);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &BoxBrowseWindowController::cancel);
    connect(m_ui->backButton, &QToolButton::clicked, this, [this] { navButtonPressed(0); });
    connect(m_ui->forwardButton, &QToolButton::clicked, this, [this] { navButtonPressed(1); });
    connect(m_ui->outlineView, &QTreeWidget::itemSelectionChanged, this, &BoxBrowseWindowController::selectItem);
    connect(m_ui->outlineView, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { doubleClickedItem(item); });
    connect(m_ui->parentDirectoriesPopUp, &QComboBox::activated, this, &BoxBrowseWindowController::changeDirectory);
    // The list has a single row, so the handler needs no check of which item was clicked.
    connect(m_ui->tableView, &QListWidget::itemClicked, this, [this] { goToBoxRootFolder(); });
    m_ui->backButton->setEnabled(false);
    m_ui->forwardButton->setEnabled(false);
    m_ui->selectButton->setEnabled(false);
}

BoxBrowseWindowController::~BoxBrowseWindowController() = default;

void BoxBrowseWindowController::showWindow()
{
    // One above the share window, which stays on top itself.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Changing a window flag hides the window in Qt, so show has to come after it.
    m_window->show();
    m_window->raise();
    windowDidLoad();
}

// Without a profile the token is empty. With one, authObject may first load the tokens from the
// keychain.
QString BoxBrowseWindowController::accessToken() const
{
    return m_profile ? m_profile->authObject().accessToken : QString();
}

// Needs the profile to be set and to have an access token; otherwise the window stays empty. The
// listing starts at the parent of the current folder, not inside it, so that the folder itself
// appears as a row that can be selected.
void BoxBrowseWindowController::windowDidLoad()
{
    if (!m_profile || accessToken().isEmpty())
        return;
    const BoxFolderInfoPtr current = m_profile->currentFolder();
    const BoxFolderInfoPtr folder = current ? current : BoxFolderInfo::root();
    if (folder->isRoot()) {
        m_browseFolder = BoxFolderInfo::root();
        buildFolderHierarchy(m_browseFolder);
    } else {
        QPointer<BoxBrowseWindowController> guard(this);
        BoxAPI::getFolderParent(folder->id, accessToken(), [guard](BoxFolderInfoPtr parent) {
            if (!guard)
                return;
            guard->m_browseFolder = parent;
            guard->buildFolderHierarchy(parent);
        });
    }
    // updateNavigationButtons looks for this id among the listed rows and selects its row again.
    m_selectFolder = current;
    m_ui->selectButton->setEnabled(m_ui->outlineView->selectedItems().size() == 1);
    m_ui->selectButton->setFocus();
}

// Calls itself with each parent until the root is reached. For Box/A/B with B as the current
// folder, it is called with A and then Box, the history grows to [A, Box], is reversed to [Box,
// A], and the position becomes 1, so A is listed.
void BoxBrowseWindowController::buildFolderHierarchy(const BoxFolderInfoPtr &folder)
{
    m_boxHistory.append(folder);
    ++m_boxHistoryLocation;
    if (folder->isRoot()) {
        std::reverse(m_boxHistory.begin(), m_boxHistory.end());
        m_boxHistoryLocation = m_boxHistory.size() - 1;
        getBoxFolderAt(m_boxHistory.isEmpty() ? BoxFolderInfo::root() : m_boxHistory.last());
        return;
    }
    if (!m_profile)
        return;
    QPointer<BoxBrowseWindowController> guard(this);
    BoxAPI::getFolderParent(folder->id, accessToken(), [guard](BoxFolderInfoPtr parent) {
        if (guard)
            guard->buildFolderHierarchy(parent);
    });
}

// Shows a folder without touching the history, so back and forward can use it. The old rows go at
// once, and the new ones appear when the reply arrives.
void BoxBrowseWindowController::getBoxFolderAt(const BoxFolderInfoPtr &folder)
{
    if (!m_profile)
        return;
    const QString token = accessToken();
    m_boxDirFeed.clear();
    reloadList();

    // While the pop-up is refilled, m_popUpFolders still describes the old items, so
    // changeDirectory ignores its signals until this is reset.
    m_fillingPopUp = true;
    QComboBox *popUp = m_ui->parentDirectoriesPopUp;
    popUp->clear();
    // The path is the history up to the folder's first occurrence, then the folder itself. With
    // history [Box, A, B] and folder A, the items are Box and A, with A shown as current.
    for (const BoxFolderInfoPtr &entry : std::as_const(m_boxHistory)) {
        if (entry->id == folder->id)
            break;
        popUp->addItem(entry->name);
    }
    popUp->addItem(folder->name);
    popUp->setCurrentIndex(popUp->count() - 1);
    m_fillingPopUp = false;
    m_popUpFolders.clear();
    // Must stop at the same entry as the loop above, because changeDirectory uses the item index
    // directly as an index into m_popUpFolders.
    for (const BoxFolderInfoPtr &entry : std::as_const(m_boxHistory)) {
        if (entry->id == folder->id)
            break;
        m_popUpFolders.append(entry);
    }
    m_popUpFolders.append(folder);

    m_browseFolder = folder;
    QPointer<BoxBrowseWindowController> guard(this);
    BoxAPI::getFolderItems(folder->id, token, [guard](QList<BoxFolderInfoPtr> folders) {
        if (!guard)
            return;
        guard->m_boxDirFeed = folders;
        guard->reloadList();
        guard->updateNavigationButtons();
    });
}

// Opening a folder after going back drops the entries ahead of the position. With history [Box, A,
// B] at position 0, opening C gives [Box, C] at position 1.
void BoxBrowseWindowController::getBoxFolderAtChangeHistory(const BoxFolderInfoPtr &folder)
{
    if (m_boxHistoryLocation < m_boxHistory.size() - 1)
        m_boxHistory.resize(m_boxHistoryLocation + 1);
    m_boxHistory.append(folder);
    m_browseFolder = folder;
    m_boxHistoryLocation = m_boxHistory.size() - 1;
    getBoxFolderAt(folder);
}

// Signals are blocked so that clearing the rows does not run selectItem. The Select button is
// therefore not updated here; updateNavigationButtons does that.
void BoxBrowseWindowController::reloadList()
{
    QTreeWidget *list = m_ui->outlineView;
    const QSignalBlocker blocker(list);
    list->clear();
    for (const BoxFolderInfoPtr &folder : std::as_const(m_boxDirFeed))
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{folder->name}));
}

// Gives null for a row outside the feed, including the -1 Qt returns for an item that is not in
// the list.
BoxFolderInfoPtr BoxBrowseWindowController::folderOfRow(int row) const
{
    return row >= 0 && row < m_boxDirFeed.size() ? m_boxDirFeed.at(row) : nullptr;
}

// Run after the list or the position has changed. Signals are blocked while the row is selected,
// since m_selectFolder already holds that folder.
void BoxBrowseWindowController::updateNavigationButtons()
{
    m_ui->backButton->setEnabled(m_boxHistoryLocation > 0);
    m_ui->forwardButton->setEnabled(m_boxHistoryLocation < m_boxHistory.size() - 1);
    QTreeWidget *list = m_ui->outlineView;
    if (m_selectFolder) {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (folderOfRow(row)->id == m_selectFolder->id) {
                const QSignalBlocker blocker(list);
                list->clearSelection();
                list->topLevelItem(row)->setSelected(true);
                break;
            }
        }
    }
    m_ui->selectButton->setEnabled(list->selectedItems().size() == 1);
}

void BoxBrowseWindowController::navButtonPressed(int segment)
{
    if (segment == 1)
        forward();
    else
        backward();
}

void BoxBrowseWindowController::forward()
{
    if (m_boxHistoryLocation < m_boxHistory.size() - 1) {
        ++m_boxHistoryLocation;
        getBoxFolderAt(m_boxHistory.at(m_boxHistoryLocation));
        // Called without waiting for the listing, so the arrows match the new position at once;
        // the reply calls it again to restore the selection.
        updateNavigationButtons();
    }
}

void BoxBrowseWindowController::backward()
{
    if (m_boxHistoryLocation > 0) {
        --m_boxHistoryLocation;
        getBoxFolderAt(m_boxHistory.at(m_boxHistoryLocation));
        updateNavigationButtons();
    }
}

// Losing the selection disables Select but keeps m_selectFolder, so the folder can be selected
// again when its row is listed later.
void BoxBrowseWindowController::selectItem()
{
    QTreeWidget *list = m_ui->outlineView;
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    m_ui->selectButton->setEnabled(selected.size() == 1);
    if (selected.size() == 1) {
        if (BoxFolderInfoPtr folder = folderOfRow(list->indexOfTopLevelItem(selected.first())))
            m_selectFolder = folder;
    }
}

void BoxBrowseWindowController::doubleClickedItem(QTreeWidgetItem *item)
{
    if (BoxFolderInfoPtr folder = folderOfRow(m_ui->outlineView->indexOfTopLevelItem(item)))
        getBoxFolderAtChangeHistory(folder);
}

void BoxBrowseWindowController::changeDirectory(int index)
{
    if (m_fillingPopUp || index < 0 || index >= m_popUpFolders.size())
        return;
    getBoxFolderAtChangeHistory(m_popUpFolders.at(index));
}

void BoxBrowseWindowController::goToBoxRootFolder()
{
    // The history must be empty before the root is added, so that the root becomes entry 0 and
    // both arrows end up disabled.
    m_boxDirFeed.clear();
    m_boxHistory.clear();
    m_boxHistoryLocation = 0;
    getBoxFolderAtChangeHistory(BoxFolderInfo::root());
}

void BoxBrowseWindowController::select()
{
    if (m_profile) {
        m_profile->setCurrentFolder(nullptr);
        const QList<QTreeWidgetItem *> selected = m_ui->outlineView->selectedItems();
        const BoxFolderInfoPtr folder =
            selected.isEmpty() ? nullptr : folderOfRow(m_ui->outlineView->indexOfTopLevelItem(selected.first()));
        if (folder) {
            m_profile->setCurrentFolder(folder);
            // The weak pointer is null once the delegate has gone, and the cast then gives null
            // too, so the call is skipped. The profile already holds the new folder when the
            // delegate is told.
            if (auto *delegate = dynamic_cast<BoxFolderSelectionProtocol *>(m_delegate.data()))
                delegate->profileFolderChanged();
        }
    }
    m_window->close();
}

// Drops only the browser's own choice; the profile's current folder stays as it was.
void BoxBrowseWindowController::cancel()
{
    m_selectFolder.reset();
    m_browseFolder.reset();
    m_window->close();
}

} // namespace qrx
