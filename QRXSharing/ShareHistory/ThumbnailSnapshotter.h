#pragma once

#include "../QRXSharingExport.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <memory>

namespace qrx {

// How a thumbnail rendering fits the requested size.
enum class ThumbnailScaleMode : int {
    ScaleModeAspectFill = 0,
    ScaleModeAspectFit = 1,
    ScaleModeResize = 2,
};

// Keeps the thumbnails of share-history items: one folder per item guid inside the writing folder,
// holding "original.png" (the capture at its own size) and "<mode name>-<W>x<H>.png" renderings,
// plus an in-memory cache of originals (keyed by guid) and renderings (keyed by
// "<guid>-<mode name>-<W>x<H>"). Every operation runs synchronously on the calling thread and may be
// called from several threads at once.
//
// A guid names a folder, so only a plain folder name is accepted: an empty guid, "." or "..", or
// one holding a path separator never reaches the disk (no folder is made, nothing is written,
// read or moved to the Trash).
class QRXSHARING_EXPORT ThumbnailSnapshotter
{
public:
    // A snapshotter on defaultThumbnailsDirectory().
    static std::unique_ptr<ThumbnailSnapshotter> snapshotter();
    // "<user caches folder>/Velmarine/ShareHistoryThumbnails".
    static QUrl defaultThumbnailsDirectory();

    // Creates the folder with any missing parents (a failure is ignored).
    explicit ThumbnailSnapshotter(const QUrl &writingDirectoryURL);

    ThumbnailSnapshotter(const ThumbnailSnapshotter &) = delete;
    ThumbnailSnapshotter &operator=(const ThumbnailSnapshotter &) = delete;

    // Reads the capture file (image, or a video's first frame) and keeps it as the guid's original.
    // The guid's folder is made first, so an unreadable file leaves it empty.
    void snapshotThumbnailWithSourceURL(const QUrl &sourceURL, const QString &guid);
    // The guid's original; null when there is none.
    QImage thumbnailForGuid(const QString &guid);
    // The guid's original rendered at the size (fractions of the size are dropped in names) and
    // mode; null without an original or when the size gives no image. Each rendering is written
    // to the guid's folder; a cached one is returned without touching the disk.
    QImage thumbnailForGuid(const QString &guid, const QSizeF &size, ThumbnailScaleMode scaleMode);
    // Moves the guid's folder to the Trash; true when it was moved. Cached images stay.
    bool deleteThumbnailWithGuid(const QString &guid);

    QUrl writingDirectoryURL() const { return m_writingDirectoryURL; }

    // "ScaleModeAspectFill", "ScaleModeAspectFit", "ScaleModeResize"; empty for other values.
    static QString modeName(ThumbnailScaleMode mode);
    // Whether a guid may name a folder: not empty, not "." or "..", no path separator.
    static bool isUsableGuid(const QString &guid);

private:
    QString guidFolder(const QString &guid) const;
    void cacheImage(const QString &key, const QImage &image);
    QImage cachedImage(const QString &key);

    const QUrl m_writingDirectoryURL;
    const QString m_folder;
    QMutex m_cacheMutex;
    QCache<QString, QImage> m_imageCache;
};

} // namespace qrx
