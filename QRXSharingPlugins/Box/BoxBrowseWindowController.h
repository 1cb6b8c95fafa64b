#pragma once

#include "BoxFolderInfo.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

#include <QDialog>
class QTreeWidgetItem;

namespace Ui {
class BoxBrowseWindowController;
}

namespace qrx {

class BoxProfile;

// Picks the destination folder of a profile from the account's folders, one level at a time: the
// subfolders of one folder, a pop-up with the path from the root, back and forward over the
// visited folders, and a one-row list leading back to the root. Creates no folders. Main thread;
// replies that arrive after the browser has gone are dropped.
class BoxBrowseWindowController : public QObject
{
    Q_OBJECT

public:
    BoxBrowseWindowController();
    ~BoxBrowseWindowController() override;

    std::shared_ptr<BoxProfile> profile() const { return m_profile; }
    void setProfile(const std::shared_ptr<BoxProfile> &profile) { m_profile = profile; }
    // Told when a folder has been chosen; must implement BoxFolderSelectionProtocol. Held weakly.
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    // Shows the window above the share window and starts listing.
    void showWindow();
    QDialog *window() const { return m_window; }
    Ui::BoxBrowseWindowController &ui() { return *m_ui; }

    BoxFolderInfoPtr selectFolder() const { return m_selectFolder; }
    BoxFolderInfoPtr browseFolder() const { return m_browseFolder; }
    const QList<BoxFolderInfoPtr> &boxDirFeed() const { return m_boxDirFeed; }
    const QList<BoxFolderInfoPtr> &boxHistory() const { return m_boxHistory; }
    const QList<BoxFolderInfoPtr> &popUpFolders() const { return m_popUpFolders; }
    qsizetype boxHistoryLocation() const { return m_boxHistoryLocation; }

public Q_SLOTS:
    void select();
    void cancel();
    void navButtonPressed(int segment);
    void forward();
    void backward();
    void selectItem();
    void doubleClickedItem(QTreeWidgetItem *item);
    void changeDirectory(int index);
    void goToBoxRootFolder();

private:
    void windowDidLoad();
    void buildFolderHierarchy(const BoxFolderInfoPtr &folder);
    void getBoxFolderAt(const BoxFolderInfoPtr &folder);
    void getBoxFolderAtChangeHistory(const BoxFolderInfoPtr &folder);
    void reloadList();
    void updateNavigationButtons();
    BoxFolderInfoPtr folderOfRow(int row) const;
    QString accessToken() const;

    std::unique_ptr<Ui::BoxBrowseWindowController> m_ui;
    std::shared_ptr<BoxProfile> m_profile;
    QPointer<QObject> m_delegate;
    BoxFolderInfoPtr m_selectFolder;
    BoxFolderInfoPtr m_browseFolder;
    QList<BoxFolderInfoPtr> m_boxDirFeed;
    QList<BoxFolderInfoPtr> m_boxHistory;
    qsizetype m_boxHistoryLocation = 0;
    // The folder of each pop-up item, in item order.
    QList<BoxFolderInfoPtr> m_popUpFolders;
    bool m_fillingPopUp = false;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
