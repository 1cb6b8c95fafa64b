#include "QRXImageReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>

#include <png.h>

#include <map>
#include <memory>

namespace qrx {

namespace {

QImage readWith(QImageReader &reader)
{
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The installed image plug-in whose keys name the format, or null; looked up once per format.
QImageIOPlugin *formatPlugin(const QByteArray &format)
{
    static QMutex mutex;
    static std::map<QByteArray, QImageIOPlugin *> found;
    const QMutexLocker lock(&mutex);
    if (const auto it = found.find(format); it != found.end())
        return it->second;
    QImageIOPlugin *plugin = nullptr;
    const QString key = QString::fromLatin1(format);
    for (const QString &libraryPath : QCoreApplication::libraryPaths()) {
        const QDir folder(libraryPath + QStringLiteral("/imageformats"));
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            if (plugin || !QLibrary::isLibrary(name))
                continue;
            // The metadata is read from the file; nothing is loaded until it names the format.
            QPluginLoader loader(folder.filePath(name));
            const QJsonObject metaData = loader.metaData();
            if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(QImageIOHandlerFactoryInterface_iid)
                || !metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray().contains(key))
                continue;
            plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
        }
    }
    found.emplace(format, plugin);
    return plugin;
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

QByteArray QRXImageReader::encoded(const QImage &image, const char *format, int compression, QString *failure)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageIOPlugin *plugin = formatPlugin(format);
    const std::unique_ptr<QImageIOHandler> handler(
        plugin && (plugin->capabilities(&buffer, format) & QImageIOPlugin::CanWrite) ? plugin->create(&buffer, format)
                                                                                      : nullptr);
    if (!handler) {
        // A built-in format, or no plug-in found: QImageWriter as it is.
        QImageWriter writer(&buffer, format);
        writer.setCompression(compression);
        if (writer.write(image))
            return bytes;
        if (failure)
            *failure = writer.errorString();
        return {};
    }
    // QImageWriter's settings at their defaults, with the compression given.
    handler->setFormat(format);
    if (handler->supportsOption(QImageIOHandler::Quality))
        handler->setOption(QImageIOHandler::Quality, -1);
    if (handler->supportsOption(QImageIOHandler::CompressionRatio))
        handler->setOption(QImageIOHandler::CompressionRatio, compression);
    if (handler->supportsOption(QImageIOHandler::Gamma))
        handler->setOption(QImageIOHandler::Gamma, 0.0F);
    if (handler->supportsOption(QImageIOHandler::OptimizedWrite))
        handler->setOption(QImageIOHandler::OptimizedWrite, false);
    if (handler->supportsOption(QImageIOHandler::ProgressiveScanWrite))
        handler->setOption(QImageIOHandler::ProgressiveScanWrite, false);
    if (handler->supportsOption(QImageIOHandler::ImageTransformation))
        handler->setOption(QImageIOHandler::ImageTransformation, int(QImageIOHandler::TransformationNone));
    if (image.isNull() || !handler->write(image)) {
        if (failure)
            *failure = QStringLiteral("the %1 handler cannot write the image").arg(QString::fromLatin1(format));
        return {};
    }
    return bytes;
}

} // namespace qrx
