/*
 * Reads a picture for a file, writes images to disk and scales them, with no state kept between
 * calls. Unusable input gives a null image or false and no reason, so callers must test the
 * result. The kind of a file is told from its name alone, and a scaled size is rounded to whole
 * pixels by one helper.
 */
#include "QRXImageAdditions.h"

#include "../Platform/QRXRegularFile.h"
#include "../Platform/QRXVideoFrameReader.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qrx {

namespace {

// Looks at the type's own name first, then at its direct and indirect parents, so a type named
// under another prefix still counts when it derives from a matching one.
bool conformsTo(const QMimeType &type, QLatin1String topLevel)
{
    if (type.name().startsWith(topLevel))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(),
                       [&](const QString &ancestor) { return ancestor.startsWith(topLevel); });
}

// One side of a result size in whole pixels: at least one pixel for any positive length.
int pixels(double length)
{
    // Zero means no usable size, and resizedImage() then gives up. 0.3 becomes 1 and 2.5 becomes
    // 3; the upper bound is tested first because converting a larger value to int is undefined.
    if (!std::isfinite(length) || length <= 0 || length > double(std::numeric_limits<int>::max()))
        return 0;
    return std::max(1, int(std::lround(length)));
}

const char *writerFormat(QRXBitmapFileType type)
{
    switch (type) {
    case QRXBitmapFileType::TIFF: return "tiff";
    case QRXBitmapFileType::BMP: return "bmp";
    case QRXBitmapFileType::GIF: return "gif";
    case QRXBitmapFileType::JPEG: return "jpeg";
    case QRXBitmapFileType::PNG: return "png";
    case QRXBitmapFileType::JPEG2000: return "jp2";
    }
    return nullptr;
}

} // namespace

QImage QRXImageAdditions::thumbnailForURL(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return {};
    const QString path = fileURL.toLocalFile();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (conformsTo(type, QLatin1String("image/"))) {
        QFile file;   // read on its descriptor: the name may hold bytes that are not UTF-8
        if (QRXRegularFile::open(file, path))
            return {};
        QImageReader reader(&file);
        // The picture comes back at full size: nothing here scales it down.
        return reader.read();
    }
    if (conformsTo(type, QLatin1String("video/")))
        return QRXVideoFrameReader::defaultReader().firstFrame(path);
    return {};
}

bool QRXImageAdditions::writeImage(const QImage &image, const QUrl &fileURL, double compressionFactor,
                                   QRXBitmapFileType fileType)
{
    const char *format = writerFormat(fileType);
    if (image.isNull() || !format || !fileURL.isLocalFile())
        return false;
    QImageWriter writer(fileURL.toLocalFile(), format);
    // The factor is a quality for lossy types only; a lossless type keeps its own compression (the
    // PNG writer would read quality 100 as "store uncompressed").
    if (fileType == QRXBitmapFileType::JPEG || fileType == QRXBitmapFileType::JPEG2000)
        writer.setQuality(int(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100)));
    return writer.write(image);
}

QImage QRXImageAdditions::resizedImage(const QImage &image, const QSizeF &targetSize, QRXImageResizeMode mode)
{
    if (targetSize.width() == 0 && targetSize.height() == 0)
        return {};
    // An image without pixels has no aspect ratio to keep (its height may be zero).
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};

    const double w = image.width();
    const double h = image.height();
    const double r = w / h;
    const double W = targetSize.width();
    const double H = targetSize.height();
    double resultWidth = w;
    double resultHeight = h;
    switch (mode) {
    case QRXImageResizeMode::Stretch:
        resultWidth = W;
        resultHeight = H;
        break;
    // Fill and Fit use the target's width as the side of a square. For a 400 by 200 image and
    // width 100, r is 2: Fill gives 200 by 100, which covers the square, and Fit gives 100 by 50,
    // which lies inside it.
    case QRXImageResizeMode::Fill:
        resultWidth = r >= 1 ? r * W : W;
        resultHeight = r >= 1 ? W : W / r;
        break;
    case QRXImageResizeMode::Fit:
        resultWidth = r <= 1 ? r * W : W;
        resultHeight = r <= 1 ? W : W / r;
        break;
    }

    const int width = pixels(resultWidth);
    const int height = pixels(resultHeight);
    if (width == 0 || height == 0)
        return {};
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    // The memory of a new image is not initialised, and drawing blends over what is there, so it
    // is cleared first.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), image);
    // Painting ends here so that no painter is active on the image when it is returned.
    painter.end();
    return result;
}

} // namespace qrx
