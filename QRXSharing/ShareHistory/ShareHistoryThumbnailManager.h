#pragma once

#include "../QRXSharingExport.h"
#include "ThumbnailSnapshotter.h"

#include <memory>

namespace qrx {

class ShareHistoryItemModel;

// The host's entry point to share-history thumbnails: one shared instance per process, with a
// snapshotter on the default thumbnails folder, made on first use. Each operation forwards to it.
class QRXSHARING_EXPORT ShareHistoryThumbnailManager
{
public:
    static ShareHistoryThumbnailManager &sharedManager();

    // Keeps the item's capture file (its fileURL) as the original of the item's guid.
    static void snapshotThumbnailForItemModel(const ShareHistoryItemModel &item);
    static QImage thumbnailForGuid(const QString &guid, const QSizeF &size, ThumbnailScaleMode scaleMode);
    static bool deleteThumbnailForGuid(const QString &guid);

    ThumbnailSnapshotter &snapshotter() const { return *m_snapshotter; }

private:
    ShareHistoryThumbnailManager();

    const std::unique_ptr<ThumbnailSnapshotter> m_snapshotter;
};

} // namespace qrx
