#include "QRXImageReader.h"

#include <QBuffer>
#include <QImageReader>

namespace qrx {

namespace {

QImage readWith(QImageReader &reader)
{
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QImage QRXImageReader::read(const QString &path, const char *format)
{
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
