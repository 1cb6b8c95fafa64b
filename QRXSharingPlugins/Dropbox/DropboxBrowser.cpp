/*
 * Runs a modal folder picker over a linked Dropbox account. runModalBrowse gets the process's one
 * browser, resets it to the root and blocks in the window's event loop, during which listings
 * arrive and the slots move through the tree. Listings go from the profile's client into
 * DropboxBrowserFolder nodes, and the widgets are refilled from those nodes. The slots share the
 * current folder, the history with its location and the sort direction. Visible rows are matched
 * to child folders by index, so a sort is followed by refilling the list.
 */
#include "DropboxBrowser.h"

#include "DropboxProfile.h"
#include "DropboxStrings.h"
#include "ui_DropboxBrowser.h"

#include <QRXSharing/Platform/QRXWorkspace.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>

namespace qrx {

namespace {

// The process's browser. It goes when the application is about to quit; a process that ends
// without that leaves it to the system rather than deleting widgets after the application object.
QPointer<DropboxBrowser> &sharedBrowser()
{
    // QPointer turns null when the browser is destroyed, so after the deletion at quit a caller
    // finds no browser instead of a dangling pointer.
    static QPointer<DropboxBrowser> browser;
    return browser;
}

void replaceSharedBrowser(DropboxBrowser *browser)
{
    delete sharedBrowser().data();
    sharedBrowser() = browser;
    if (browser && QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, browser, &QObject::deleteLater);
}


} // namespace

DropboxBrowser::DropboxBrowser(const std::shared_ptr<DropboxProfile> &profile)
    : m_ui(std::make_unique<Ui::DropboxBrowser>()), m_profile(profile ? profile->copy() : nullptr), m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(dropbox::tr("Select Destination Folder"));
    m_ui->cancelButton->setText(dropbox::tr("Cancel"));
    m_ui->chooseButton->setText(dropbox::tr("Choose"));
    m_ui->outlineView->setHeaderLabels({dropbox::tr("Name")});
    m_rootFolder = DropboxBrowserFolder::makeRoot();
    m_currentFolder = m_rootFolder;
    m_ui->tableView->addItem(m_rootFolder->displayName());
    m_ui->tableView->setCurrentRow(0);
    connect(m_ui->outlineView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { itemDoubleClicked(item); });
    connect(m_ui->chooseButton, &QPushButton::clicked, this, &DropboxBrowser::importFiles);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &DropboxBrowser::cancel);
    connect(m_ui->backButton, &QPushButton::clicked, this, [this] { navButtonPressed(0); });
    connect(m_ui->forwardButton, &QPushButton::clicked, this, [this] { navButtonPressed(1); });
    // activated fires only for a choice made by the user, so refilling the pop-up and setting its
    // index in code does not call changeDirectory again.
    connect(m_ui->parentDirectoriesPopUp, qOverload<int>(&QComboBox::activated), this, &DropboxBrowser::changeDirectory);
    QHeaderView *header = m_ui->outlineView->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &DropboxBrowser::outlineViewDidClickTableColumn);
    m_sortOrders.insert(0, true);
    m_highlightedColumn = 0;
    // Closing the window by its title bar is a cancel.
    connect(m_window, &QDialog::rejected, this, [this] { m_window->hide(); });
}

// Defaulted here because the header only forward-declares Ui::DropboxBrowser, and unique_ptr needs
// the complete type to delete it.
DropboxBrowser::~DropboxBrowser() = default;

DropboxBrowser *DropboxBrowser::sharedBrowserWithProfile(const std::shared_ptr<DropboxProfile> &profile)
{
    DropboxBrowser *browser = sharedBrowser().data();
    const std::optional<QString> id = profile ? profile->userId() : std::nullopt;
    // An unset id never counts as a match, so a profile without a user id gets a fresh browser on
    // every call.
    if (browser && id && browser->m_profile && browser->m_profile->userId() == id)
        return browser;
    replaceSharedBrowser(new DropboxBrowser(profile));
    return sharedBrowser().data();
}

// A reused browser still has the previous run's selection and position, so both are reset before
// the window opens. exec blocks until importFiles ends it with 1 or a cancel or close ends it with
// another value.
std::optional<DropboxBrowserFolder::Ptr> DropboxBrowser::runModalBrowse(const std::shared_ptr<DropboxProfile> &profile)
{
    DropboxBrowser *browser = sharedBrowserWithProfile(profile);
    browser->m_ui->outlineView->clearSelection();
    browser->refreshFolderList();
    const int answer = browser->m_window->exec();
    if (answer != 1)
        return std::nullopt;
    return browser->selectedFolder();
}

void DropboxBrowser::refreshFolderList()
{
    m_history = {m_rootFolder};
    m_historyLocation = 0;
    m_rootFolder->clearChildren();
    m_currentFolder = m_rootFolder;
    m_ui->parentDirectoriesPopUp->clear();
    m_ui->parentDirectoriesPopUp->addItem(m_rootFolder->displayName());
    m_ui->parentDirectoriesPopUp->setCurrentIndex(0);
    updateNavButtons();
    reloadOutlineView();
    // The reply may arrive after the browser is gone, so the guard is tested before any member is
    // touched.
    QPointer<DropboxBrowser> guard(this);
    const DropboxBrowserFolder::Ptr root = m_rootFolder;
    loadFoldersInFolder(root, [guard, root] {
        if (!guard || guard->m_rootFolder != root)
            return;
        root->sortChildren(guard->m_ascending);
        guard->reloadOutlineView();
    });
}

// A selected row wins over the folder on show; a row index outside the current children falls back
// to the current folder.
DropboxBrowserFolder::Ptr DropboxBrowser::selectedFolder() const
{
    const QList<QTreeWidgetItem *> selected = m_ui->outlineView->selectedItems();
    if (!selected.isEmpty()) {
        const int row = m_ui->outlineView->indexOfTopLevelItem(selected.first());
        if (row >= 0 && row < m_currentFolder->children().size())
            return m_currentFolder->children().at(row);
    }
    return m_currentFolder;
}

// Starts the listing and returns at once. With no profile or client, nothing is requested and the
// completion is not run.
void DropboxBrowser::loadFoldersInFolder(const DropboxBrowserFolder::Ptr &folder, std::function<void()> completion)
{
    const std::shared_ptr<DropboxUserClient> client = m_profile ? m_profile->userClient() : nullptr;
    if (!client)
        return;
    QPointer<DropboxBrowser> guard(this);
    client->listFolder(folder->metadata().pathLower, [guard, folder, completion](DropboxReply<DropboxListPage> reply) {
        if (guard)
            guard->addChildrenWithResponse(folder, reply, completion);
    });
}

void DropboxBrowser::listFolderContinue(const DropboxBrowserFolder::Ptr &folder, const QString &cursor,
                                        std::function<void()> completion)
{
    const std::shared_ptr<DropboxUserClient> client = m_profile ? m_profile->userClient() : nullptr;
    if (!client)
        return;
    QPointer<DropboxBrowser> guard(this);
    client->listFolderContinue(cursor, [guard, folder, completion](DropboxReply<DropboxListPage> reply) {
        if (guard)
            guard->addChildrenWithResponse(folder, reply, completion);
    });
}

// Handles one page and asks for the next while hasMore is set, so the completion runs once, after
// the last page. With three pages, listFolderContinue is called twice and the entries gather in
// the folder in order of arrival.
void DropboxBrowser::addChildrenWithResponse(const DropboxBrowserFolder::Ptr &folder, const DropboxReply<DropboxListPage> &reply,
                                             const std::function<void()> &completion)
{
    if (!reply.result) {
        qInfo().noquote() << QStringLiteral("%1\n%2\n")
                                 .arg(reply.routeError ? reply.routeError->summary : QStringLiteral("(null)"),
                                      reply.requestError ? reply.requestError->localizedDescription() : QStringLiteral("(null)"));
        return;
    }
    folder->addChildren(reply.result->entries);
    if (reply.result->hasMore) {
        listFolderContinue(folder, reply.result->cursor, completion);
        return;
    }
    if (completion)
        completion();
}

void DropboxBrowser::changeToDirectory(const DropboxBrowserFolder::Ptr &folder)
{
    if (!folder)
        return;
    m_currentFolder = folder;
    QPointer<DropboxBrowser> guard(this);
    // Runs at once for a listed folder, otherwise after its last page, so a failed listing leaves
    // the history alone.
    auto goOn = [guard, folder] {
        if (!guard)
            return;
        // Opening a folder after going back drops the forward entries. With history root, A, B and
        // location 1, opening C removes B, appends C and moves the location to 2.
        while (guard->m_history.size() > guard->m_historyLocation + 1)
            guard->m_history.removeLast();
        if (guard->m_history.isEmpty() || guard->m_history.last() != folder) {
            guard->m_history.append(folder);
            ++guard->m_historyLocation;
        }
        guard->changeToDirectoryWithoutTruncatingHistory(folder);
    };
    if (folder->hasLoadedChildren())
        goOn();
    else
        loadFoldersInFolder(folder, goOn);
}

// Shows a folder without changing m_history or m_historyLocation, which lets the back and forward
// buttons and the pop-up share it.
void DropboxBrowser::changeToDirectoryWithoutTruncatingHistory(const DropboxBrowserFolder::Ptr &folder)
{
    m_currentFolder = folder;
    folder->sortChildren(m_ascending);
    reloadOutlineView();
    updateNavButtons();
    // Walking up the parents gives the path in reverse, so prepending puts the root first. The
    // shown folder is then the last pop-up item: index 2 for root, A, B.
    QList<DropboxBrowserFolder::Ptr> chain;
    for (DropboxBrowserFolder::Ptr node = folder; node; node = node->parent())
        chain.prepend(node);
    m_ui->parentDirectoriesPopUp->clear();
    for (const DropboxBrowserFolder::Ptr &node : chain)
        m_ui->parentDirectoriesPopUp->addItem(node->displayName());
    m_ui->parentDirectoriesPopUp->setCurrentIndex(static_cast<int>(chain.size()) - 1);
    m_ui->tableView->setCurrentRow(0);
    m_ui->outlineView->clearSelection();
}

void DropboxBrowser::importFiles()
{
    m_window->hide();
    m_window->done(1);
}

void DropboxBrowser::cancel()
{
    m_window->hide();
    m_window->done(0);
}

void DropboxBrowser::navButtonPressed(int segment)
{
    if (segment == 0) {
        if (m_historyLocation > 0) {
            --m_historyLocation;
            changeToDirectoryWithoutTruncatingHistory(m_history.at(m_historyLocation));
        }
    } else if (m_historyLocation < m_history.size() - 1) {
        ++m_historyLocation;
        changeToDirectoryWithoutTruncatingHistory(m_history.at(m_historyLocation));
    }
    updateNavButtons();
}

// Rebuilds the root-first chain that filled the pop-up, so its index picks the ancestor directly:
// with root, A, B, index 1 is A. The jump adds nothing to the history.
void DropboxBrowser::changeDirectory(int popUpIndex)
{
    QList<DropboxBrowserFolder::Ptr> chain;
    for (DropboxBrowserFolder::Ptr node = m_currentFolder; node; node = node->parent())
        chain.prepend(node);
    if (popUpIndex >= 0 && popUpIndex < chain.size())
        changeToDirectoryWithoutTruncatingHistory(chain.at(popUpIndex));
}

void DropboxBrowser::itemDoubleClicked(QTreeWidgetItem *item)
{
    const int row = item ? m_ui->outlineView->indexOfTopLevelItem(item) : -1;
    if (row >= 0 && row < m_currentFolder->children().size())
        changeToDirectory(m_currentFolder->children().at(row));
}

// Only a click on the already highlighted column flips its order. Column 0 starts ascending, so
// its first click gives descending; a column without an entry takes the default false and also
// starts descending.
void DropboxBrowser::outlineViewDidClickTableColumn(int column)
{
    if (column == m_highlightedColumn && m_sortOrders.contains(column))
        m_sortOrders[column] = !m_sortOrders.value(column);
    m_highlightedColumn = column;
    const bool ascending = m_sortOrders.value(column, false);
    m_sortOrders[column] = ascending;
    m_ui->outlineView->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    updateSortDescriptorUsingColumn(column, ascending);
}

void DropboxBrowser::updateSortDescriptorUsingColumn(int, bool ascending)
{
    m_ascending = ascending;
    m_currentFolder->sortChildren(m_ascending);
    reloadOutlineView();
}

// Adds one row per child in the order of children(), which the row lookups in selectedFolder and
// itemDoubleClicked depend on.
void DropboxBrowser::reloadOutlineView()
{
    m_ui->outlineView->clear();
    const QImage icon = QRXWorkspace::shared()->iconForFile(QUrl::fromLocalFile(QStringLiteral("/tmp")));
    for (const DropboxBrowserFolder::Ptr &child : m_currentFolder->children()) {
        auto *item = new QTreeWidgetItem(QStringList{child->displayName()});
        if (!icon.isNull())
            item->setIcon(0, QIcon(QPixmap::fromImage(icon)));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_ui->outlineView->addTopLevelItem(item);
    }
}

// The location is a zero-based index: at 1 of three entries both buttons are enabled, with a
// single entry neither is.
void DropboxBrowser::updateNavButtons()
{
    m_ui->backButton->setEnabled(m_historyLocation != 0);
    m_ui->forwardButton->setEnabled(m_historyLocation < m_history.size() - 1);
}

} // namespace qrx
