/*
 * Keeps one folder per guid, holding a PNG original and the scaled PNG renderings made from it,
 * behind an in-memory image cache. A snapshot comes first: it writes the original that the sized
 * lookup reads from disk. Originals are cached under the bare guid, renderings under guid, mode
 * and size, in one cache guarded by a mutex. A failed lookup gives a null image that is not
 * cached, so a later call tries again.
 */
#include "ThumbnailSnapshotter.h"

#include "../Platform/QRXTrash.h"
#include "QRXImageAdditions.h"

#include <QDir>
#include <QImageReader>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace qrx {

namespace {

const QString kOriginalFileName = QStringLiteral("original.png");

// The cache holds decoded images up to this many bytes, least recently used out first.
constexpr qsizetype kCacheBytes = 256 * 1024 * 1024;

// Fractions are cut off, so 120.2 by 80 and 120.9 by 80 both give "120x80" and share one cache
// entry and file name. Negative, infinite and NaN lengths count as 0.
QString sizeText(const QSizeF &size)
{
    const auto whole = [](double length) -> unsigned long {
        if (!std::isfinite(length) || length <= 0)
            return 0;
        // Converting a double beyond the integer's range is undefined in C++, so larger lengths
        // stop at the maximum.
        if (length >= double(std::numeric_limits<unsigned long>::max()))
            return std::numeric_limits<unsigned long>::max();
        return static_cast<unsigned long>(length);
    };
    return QStringLiteral("%1x%2").arg(whole(size.width())).arg(whole(size.height()));
}

QRXImageResizeMode resizeModeFor(ThumbnailScaleMode mode)
{
    switch (mode) {
    case ThumbnailScaleMode::ScaleModeAspectFill: return QRXImageResizeMode::Fill;
    case ThumbnailScaleMode::ScaleModeAspectFit: return QRXImageResizeMode::Fit;
    case ThumbnailScaleMode::ScaleModeResize: return QRXImageResizeMode::Stretch;
    }
    return QRXImageResizeMode::Stretch;
}

QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    return reader.read();
}

} // namespace

std::unique_ptr<ThumbnailSnapshotter> ThumbnailSnapshotter::snapshotter()
{
    return std::make_unique<ThumbnailSnapshotter>(defaultThumbnailsDirectory());
}

QUrl ThumbnailSnapshotter::defaultThumbnailsDirectory()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QUrl::fromLocalFile(caches + QStringLiteral("/Velmarine/ShareHistoryThumbnails"));
}

ThumbnailSnapshotter::ThumbnailSnapshotter(const QUrl &writingDirectoryURL)
    : m_writingDirectoryURL(writingDirectoryURL)
    , m_folder(QDir::cleanPath(writingDirectoryURL.toLocalFile()))
    , m_imageCache(kCacheBytes)
{
    if (!m_folder.isEmpty())
        QDir().mkpath(m_folder);
}

QString ThumbnailSnapshotter::modeName(ThumbnailScaleMode mode)
{
    switch (mode) {
    case ThumbnailScaleMode::ScaleModeAspectFill: return QStringLiteral("ScaleModeAspectFill");
    case ThumbnailScaleMode::ScaleModeAspectFit: return QStringLiteral("ScaleModeAspectFit");
    case ThumbnailScaleMode::ScaleModeResize: return QStringLiteral("ScaleModeResize");
    }
    return QString(QLatin1String(""));
}

// The guid becomes a folder name, so it must be a single path component: with "." a delete would
// move the whole thumbnails folder to the Trash, with ".." its parent.
bool ThumbnailSnapshotter::isUsableGuid(const QString &guid)
{
    return !guid.isEmpty() && guid != QLatin1String(".") && guid != QLatin1String("..")
        && !guid.contains(QLatin1Char('/')) && !guid.contains(QLatin1Char('\\')) && !guid.contains(QChar(0));
}

QString ThumbnailSnapshotter::guidFolder(const QString &guid) const
{
    return m_folder + QLatin1Char('/') + guid;
}

void ThumbnailSnapshotter::cacheImage(const QString &key, const QImage &image)
{
    QMutexLocker locker(&m_cacheMutex);
    // The cache owns the new QImage, a cheap copy sharing its pixels. A 4000 by 3000 image at 4
    // bytes a pixel costs 48,000,000, so five fit.
    m_imageCache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
}

QImage ThumbnailSnapshotter::cachedImage(const QString &key)
{
    // The copy is made under the lock because an insert on another thread may evict and delete the
    // cached object; the lookup itself also updates the recency order.
    QMutexLocker locker(&m_cacheMutex);
    const QImage *image = m_imageCache.object(key);
    return image ? *image : QImage();
}

void ThumbnailSnapshotter::snapshotThumbnailWithSourceURL(const QUrl &sourceURL, const QString &guid)
{
    if (!isUsableGuid(guid) || m_folder.isEmpty())
        return;
    const QString folder = guidFolder(guid);
    QDir().mkpath(folder);
    const QImage image = QRXImageAdditions::thumbnailForURL(sourceURL);
    if (image.isNull())
        return;
    QRXImageAdditions::writeImage(image, QUrl::fromLocalFile(folder + QLatin1Char('/') + kOriginalFileName), 1.0,
                                  QRXBitmapFileType::PNG);
    cacheImage(guid, image);
}

QImage ThumbnailSnapshotter::thumbnailForGuid(const QString &guid)
{
    if (!isUsableGuid(guid))
        return {};
    if (QImage cached = cachedImage(guid); !cached.isNull())
        return cached;
    const QImage image = readPng(guidFolder(guid) + QLatin1Char('/') + kOriginalFileName);
    if (!image.isNull())
        cacheImage(guid, image);
    return image;
}

QImage ThumbnailSnapshotter::thumbnailForGuid(const QString &guid, const QSizeF &size, ThumbnailScaleMode scaleMode)
{
    const QString mode = modeName(scaleMode);
    const QString dimensions = sizeText(size);
    // The three-argument arg fills the places in one pass, so a "%2" inside a guid stays as it is.
    const QString key = QStringLiteral("%1-%2-%3").arg(guid.isNull() ? QString(QLatin1String("")) : guid, mode, dimensions);
    if (QImage cached = cachedImage(key); !cached.isNull())
        return cached;
    if (!isUsableGuid(guid))
        return {};

    const QString folder = guidFolder(guid);
    const QImage original = readPng(folder + QLatin1Char('/') + kOriginalFileName);
    if (original.isNull())
        return {};
    const QImage rendering = QRXImageAdditions::resizedImage(original, size, resizeModeFor(scaleMode));
    if (rendering.isNull())
        return {};
    // The name carries the size asked for, not the result's: a 400 by 200 original filled at 100
    // by 80 becomes 200 by 100 pixels in "ScaleModeAspectFill-100x80.png".
    const QString fileName = QStringLiteral("%1-%2.png").arg(mode, dimensions);
    QRXImageAdditions::writeImage(rendering, QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName), 1.0,
                                  QRXBitmapFileType::PNG);
    cacheImage(key, rendering);
    return rendering;
}

bool ThumbnailSnapshotter::deleteThumbnailWithGuid(const QString &guid)
{
    if (!isUsableGuid(guid) || m_folder.isEmpty())
        return false;
    // Takes the whole guid folder, so the original and its renderings go together.
    return QRXTrash::trashItem(guidFolder(guid));
}

} // namespace qrx
