#pragma once

#include "../QRXSharingExport.h"

#include <QImage>
#include <QSizeF>
#include <QUrl>

namespace qrx {

// How resizedImage fits an image into a target size.
enum class QRXImageResizeMode : int {
    Stretch = 0,   // exactly the target size
    Fill = 1,      // covers a square of the target width, keeping the aspect ratio (not cropped)
    Fit = 2,       // fits in a square of the target width, keeping the aspect ratio
};

// Bitmap file types for writeImage.
enum class QRXBitmapFileType : int { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// Image operations for thumbnails: read a capture file (image or video) into an image, scale an
// image, write an image file. All are safe to call from any thread.
struct QRXSHARING_EXPORT QRXImageAdditions
{
    // An image file read as it is, or a video's first frame; a null image for other files and for
    // files that cannot be read. The type follows from the file name's extension.
    static QImage thumbnailForURL(const QUrl &fileURL);

    // Writes the image in the given file type; the compression factor (0 to 1) sets the quality of
    // lossy types. True when the file was written.
    static bool writeImage(const QImage &image, const QUrl &fileURL, double compressionFactor,
                           QRXBitmapFileType fileType);

    // The whole image drawn into a new image whose size follows from the mode. Fill and fit use the
    // target width alone: with r = width / height of the image, fill gives r*W by W for r >= 1 and W
    // by W/r below; fit gives r*W by W for r <= 1 and W by W/r above; stretch gives W by H. A mode
    // outside these keeps the image's own size. Null for a 0 by 0 target, for an empty image, and
    // when the result would have no pixels.
    static QImage resizedImage(const QImage &image, const QSizeF &targetSize, QRXImageResizeMode mode);
};

} // namespace qrx
