/*
 * Shrinks or enlarges an image to thumbnail size by painting it onto a transparent canvas, and
 * hands TIFF encoding to the platform writer.
 */
#include "ProgramImageAdditions.h"

#include <QRXSharing/Platform/QRXTIFFWriter.h>

#include <QPainter>

#include <algorithm>

namespace qrx {

namespace {
constexpr qreal kThumbnailSide = 44;
}

QImage ProgramImageAdditions::thumbnailImage(const QImage &image)
{
    const QSizeF size = image.deviceIndependentSize();
    if (size.width() <= 0 || size.height() <= 0)
        return image;
    const qreal ratio = std::max(size.width() / kThumbnailSide, size.height() / kThumbnailSide);
    const QSizeF target = size / ratio;

    // A thin image could round to nothing: 1000 by 5 scales to 44 by 0.22, so each side keeps at
    // least one pixel.
    QImage thumbnail(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())),
                     QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The source rectangle counts raw pixels, unlike the device-independent size above.
    painter.drawImage(QRectF(QPointF(0, 0), target), image, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.end();
    return thumbnail;
}

QByteArray ProgramImageAdditions::tiffRepresentation(const QImage &image)
{
    return QRXTIFFWriter::encoded(image);
}

} // namespace qrx
