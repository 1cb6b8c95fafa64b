/*
 * Turns static calls keyed by a guid into calls on one snapshotter, so a thumbnail kept by one
 * caller is found in the same folder and memory cache by later ones.
 */
#include "ShareHistoryThumbnailManager.h"

#include "ShareHistoryItemModel.h"

namespace qrx {

ShareHistoryThumbnailManager::ShareHistoryThumbnailManager()
    : m_snapshotter(ThumbnailSnapshotter::snapshotter())
{
}

ShareHistoryThumbnailManager &ShareHistoryThumbnailManager::sharedManager()
{
    // C++ makes this once even when threads race for the first call, which also creates the
    // thumbnails folder.
    static ShareHistoryThumbnailManager manager;
    return manager;
}

void ShareHistoryThumbnailManager::snapshotThumbnailForItemModel(const ShareHistoryItemModel &item)
{
    sharedManager().snapshotter().snapshotThumbnailWithSourceURL(item.fileURL(), item.guid());
}

QImage ShareHistoryThumbnailManager::thumbnailForGuid(const QString &guid, const QSizeF &size,
                                                      ThumbnailScaleMode scaleMode)
{
    return sharedManager().snapshotter().thumbnailForGuid(guid, size, scaleMode);
}

bool ShareHistoryThumbnailManager::deleteThumbnailForGuid(const QString &guid)
{
    return sharedManager().snapshotter().deleteThumbnailWithGuid(guid);
}

} // namespace qrx
