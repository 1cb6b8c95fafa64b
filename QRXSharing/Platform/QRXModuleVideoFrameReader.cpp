#include "QRXModuleVideoFrameReader.h"

#include <QFileInfo>
#include <QImage>
#include <QLibrary>

#include <dlfcn.h>

namespace qrx {

QRXModuleVideoFrameReader::QRXModuleVideoFrameReader(QString modulePath)
    : m_modulePath(std::move(modulePath))
{
}

void QRXModuleVideoFrameReader::load() const
{
    if (m_modulePath.isEmpty()) {
        qWarning("Videos get no thumbnails: the video-frame module was not found");
        return;
    }
    // Kept loaded for the rest of the process (the QLibrary object is let go, the library is not).
    QLibrary library(m_modulePath);
    if (!library.load()) {
        qWarning("Videos get no thumbnails: cannot load the video-frame module - %s",
                 qPrintable(library.errorString()));
        return;
    }
    m_entryPoint = reinterpret_cast<EntryPoint>(library.resolve(EntryPointName));
    if (!m_entryPoint)
        qWarning("Videos get no thumbnails: %s is no video-frame module - %s", qPrintable(m_modulePath),
                 qPrintable(library.errorString()));
}

QImage QRXModuleVideoFrameReader::firstFrame(const QString &path) const
{
    std::call_once(m_loadOnce, [this] { load(); });
    if (!m_entryPoint)
        return {};
    QImage frame;
    m_entryPoint(path, &frame);
    return frame;
}

QString QRXModuleVideoFrameReader::defaultModulePath()
{
    const QString fromEnvironment = qEnvironmentVariable("QRX_VIDEO_FRAME_MODULE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&QRXModuleVideoFrameReader::defaultModulePath), &info) == 0
        || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/" QRX_VIDEO_FRAME_MODULE_FILE);
}

} // namespace qrx
