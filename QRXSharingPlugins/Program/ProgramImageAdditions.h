#pragma once

#include <QByteArray>
#include <QImage>

namespace qrx {

// Image helpers of the open-with-application output.
struct ProgramImageAdditions
{
    // The image scaled (up or down) so that its longer side is 44 points, keeping its aspect ratio:
    // 512 by 256 gives 44 by 22, 16 by 16 gives 44 by 44. An image with no width or no height is
    // returned as it is.
    static QImage thumbnailImage(const QImage &image);

    // The image as TIFF data; empty for a null image or when TIFF cannot be written.
    static QByteArray tiffRepresentation(const QImage &image);
};

} // namespace qrx
