#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace qrx {

// The TIFF data of an image, made by the framework itself: one strip of 8-bit RGB samples (RGBA,
// with unassociated alpha, when the image has an alpha channel), Deflate-compressed with the
// horizontal predictor, and the image's resolution. Every TIFF reader reads it (Qt's TIFF plug-in
// among them). Writing needs no image plug-in, so a process that only archives an icon maps neither
// the plug-in nor the codec libraries behind it.
struct QRXTIFFWriter
{
    // Empty, with the reason in failure, for a null image or one too large for a TIFF file.
    static QByteArray encoded(const QImage &image, QString *failure = nullptr);
};

} // namespace qrx
