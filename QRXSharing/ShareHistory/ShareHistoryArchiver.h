#pragma once

#include "../QRXSharingExport.h"
#include "ShareHistoryItemModel.h"

#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace qrx {

// The share history: the list of past shares, oldest first, kept in one keyed-archive file of at
// most 500 items. Call it on the main thread. Every change is saved on one background worker from a
// copy of the list taken when the change was made; saves run one at a time in the order they were
// requested, and each replaces the file atomically, so the file always ends with the latest list.
class QRXSHARING_EXPORT ShareHistoryArchiver
{
public:
    static constexpr char ArchiveFileName[] = "ShareHistoryArchivedItems";
    // Posted (no object, no user info) on the calling thread by every archiveShareHistoryItemModel.
    static constexpr char ItemAddedNotification[] = "ShareHistoryItemAdded";
    static constexpr qsizetype MaximumItemCount = 500;

    // The process's archiver. The first call makes it on "<folder>/ShareHistoryArchivedItems" and
    // loads that file; later calls return it and ignore their folder. At exit the process waits for
    // its pending saves.
    static ShareHistoryArchiver &sharedArchiverWithUrl(const QUrl &folderURL);

    // An archiver on that archive file, loaded from it.
    explicit ShareHistoryArchiver(const QUrl &archiveURL);
    // Waits for the saves still pending, so none is lost.
    ~ShareHistoryArchiver();

    ShareHistoryArchiver(const ShareHistoryArchiver &) = delete;
    ShareHistoryArchiver &operator=(const ShareHistoryArchiver &) = delete;

    // Replaces the list with the file's content, sorted by share date (to the second). A missing
    // file gives an empty list; so does a damaged or foreign one (logged, saying what it holds),
    // which stays as it is until the next save, which first renames it beside the new file
    // ("ShareHistoryArchivedItems.damaged-<its date>"), so nothing of it is lost.
    void refreshList();

    // Records a share: first trims the list to 499 items (moving the thumbnails of the removed ones
    // to the Trash), then appends the item when it has an upload URL, saves the list once when
    // either changed it, then posts ItemAddedNotification, also for an item without a link. An item
    // that cannot be written (a value no property list holds: a NUL in its texts, a date outside the
    // years 1 to 9999) is left out of every save with one log line; every other item is saved.
    void archiveShareHistoryItemModel(const ShareHistoryItemModelPtr &item);
    // Removes that item object and saves; its thumbnail stays.
    void deleteShareHistoryItem(const ShareHistoryItemModelPtr &item);
    // Empties the list and saves; thumbnails stay.
    void deleteAllShareHistoryItems();

    // The list itself, oldest first (archived items are appended in the order they came).
    const QList<ShareHistoryItemModelPtr> &shareHistoryItems() const { return m_shareHistoryItems; }
    void setShareHistoryItems(const QList<ShareHistoryItemModelPtr> &items) { m_shareHistoryItems = items; }
    // The list in the other direction: the latest share first.
    QList<ShareHistoryItemModelPtr> shareHistoryItemsNewestFirst() const;

    QUrl archiveURL() const { return m_archiveURL; }
    void setArchiveURL(const QUrl &url) { m_archiveURL = url; }

    // Blocks until every save requested so far is on disk (or has failed).
    void waitForPendingSaves();

private:
    // Each says whether it changed the list; the caller saves.
    bool removeItemsIfNecessary();
    bool addShareHistoryItemModel(const ShareHistoryItemModelPtr &item);
    void removeShareHistoryItem(const ShareHistoryItemModelPtr &item);
    void saveHistoryItemsToDisk();

    QUrl m_archiveURL;
    QList<ShareHistoryItemModelPtr> m_shareHistoryItems;
    bool m_keepDamagedFile = false;   // the file could not be read: keep it at the next save
    // One worker thread: saves run one at a time, first requested first. A save that a newer one
    // of the same file follows is left to that one, which holds all it would have written.
    struct SaveState;
    std::shared_ptr<SaveState> m_saveState;
    QThreadPool m_saveQueue;
};

} // namespace qrx
