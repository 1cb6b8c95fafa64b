#include "QRXImageReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>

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
