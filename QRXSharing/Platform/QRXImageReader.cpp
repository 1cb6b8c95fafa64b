#include "QRXImageReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <png.h>

namespace qrx {

namespace {

QImage readWith(QImageReader &reader)
{
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// A PNG decoded by libpng itself (which Qt's own PNG support links): QImageReader would first list
// every image plug-in's metadata, which costs a process more than decoding a small icon. Null when
// the data is no PNG libpng reads as Qt does.
QImage pngImage(const QByteArray &bytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    // libpng would convert 16-bit samples and other colour spaces to sRGB, which Qt does not: such
    // files are left to Qt.
    if ((png.format & PNG_FORMAT_FLAG_LINEAR) || (png.flags & PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB)) {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    QImage image(int(png.width), int(png.height), QImage::Format_RGBA8888);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

} // namespace

QImage QRXImageReader::read(const QString &path, const char *format)
{
    if (qstrcmp(format, "png") == 0) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            if (QImage image = pngImage(file.readAll()); !image.isNull())
                return image;
    }
    QImageReader reader(path, format);
    const QImage image = readWith(reader);
    return image.isNull() ? QImage(path) : image;
}

QImage QRXImageReader::fromData(QByteArray data, const char *format)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    const QImage image = readWith(reader);
    return image.isNull() ? QImage::fromData(data) : image;
}

} // namespace qrx
