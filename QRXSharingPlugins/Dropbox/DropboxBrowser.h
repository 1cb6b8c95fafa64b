#pragma once

#include "DropboxBrowserFolder.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>

#include <QMap>
#include <QObject>
#include <QDialog>

#include <memory>

namespace Ui {
class DropboxBrowser;
}

class QTreeWidgetItem;

namespace qrx {

class DropboxProfile;

// The modal folder browser of the linked Dropbox: the current folder's subfolders (listed page by
// page, once per folder and browse), back and forward history, a pop-up of the parent folders,
// sorting by name, and the choice of a folder. One browser per process, rebuilt when a profile of
// another account browses. Main thread; replies arrive while the modal loop runs.
class DropboxBrowser : public QObject
{
    Q_OBJECT

public:
    explicit DropboxBrowser(const std::shared_ptr<DropboxProfile> &profile);
    ~DropboxBrowser() override;

    // The process's browser when the profile's account is the browser's (two unset accounts never
    // match), else a new one that replaces it.
    static DropboxBrowser *sharedBrowserWithProfile(const std::shared_ptr<DropboxProfile> &profile);
    // Resets the browser to the root, runs it modally and answers the chosen folder, or none on
    // Cancel.
    static std::optional<DropboxBrowserFolder::Ptr> runModalBrowse(const std::shared_ptr<DropboxProfile> &profile);

    QDialog *window() const { return m_window; }
    Ui::DropboxBrowser &ui() { return *m_ui; }
    std::shared_ptr<DropboxProfile> profile() const { return m_profile; }

    void refreshFolderList();
    // The selected row's folder, or the folder shown.
    DropboxBrowserFolder::Ptr selectedFolder() const;
    DropboxBrowserFolder::Ptr currentFolder() const { return m_currentFolder; }
    DropboxBrowserFolder::Ptr rootFolder() const { return m_rootFolder; }
    const QList<DropboxBrowserFolder::Ptr> &history() const { return m_history; }
    qsizetype historyLocation() const { return m_historyLocation; }
    bool sortAscending() const { return m_ascending; }

    void changeToDirectory(const DropboxBrowserFolder::Ptr &folder);
    void changeToDirectoryWithoutTruncatingHistory(const DropboxBrowserFolder::Ptr &folder);
    // Lists the folder, all pages, then runs the completion; a failed page is logged and ends it.
    void loadFoldersInFolder(const DropboxBrowserFolder::Ptr &folder, std::function<void()> completion);

public Q_SLOTS:
    void importFiles();
    void cancel();
    // 0 goes back, anything else forward.
    void navButtonPressed(int segment);
    void changeDirectory(int popUpIndex);
    void itemDoubleClicked(QTreeWidgetItem *item);
    void outlineViewDidClickTableColumn(int column);

private:
    void listFolderContinue(const DropboxBrowserFolder::Ptr &folder, const QString &cursor, std::function<void()> completion);
    void addChildrenWithResponse(const DropboxBrowserFolder::Ptr &folder, const DropboxReply<DropboxListPage> &reply,
                                 const std::function<void()> &completion);
    void reloadOutlineView();
    void updateNavButtons();
    void updateSortDescriptorUsingColumn(int column, bool ascending);

    std::unique_ptr<Ui::DropboxBrowser> m_ui;
    std::shared_ptr<DropboxProfile> m_profile;
    DropboxBrowserFolder::Ptr m_rootFolder;
    DropboxBrowserFolder::Ptr m_currentFolder;
    QList<DropboxBrowserFolder::Ptr> m_history;
    qsizetype m_historyLocation = 0;
    QMap<int, bool> m_sortOrders;
    int m_highlightedColumn = 0;
    bool m_ascending = true;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
