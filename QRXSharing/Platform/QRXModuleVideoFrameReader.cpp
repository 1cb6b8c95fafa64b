/*
 * Fetches first frames through a function pointer taken from a module loaded at run time.
 * firstFrame() runs load() through call_once, so simultaneous first callers wait until
 * m_entryPoint is settled. A failed load leaves it null and is not tried again, and firstFrame()
 * then returns a null image.
 */
#include "QRXModuleVideoFrameReader.h"

#include "QRXFrameworkModule.h"

#include <QImage>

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
    const QRXFrameworkModule::Symbol found = QRXFrameworkModule::resolve(m_modulePath, EntryPointName);
    m_entryPoint = reinterpret_cast<EntryPoint>(found.function);
    if (!found.loaded)
        qWarning("Videos get no thumbnails: cannot load the video-frame module - %s", qPrintable(found.error));
    else if (!m_entryPoint)
        qWarning("Videos get no thumbnails: %s is no video-frame module - %s", qPrintable(m_modulePath),
                 qPrintable(found.error));
}

QImage QRXModuleVideoFrameReader::firstFrame(const QString &path) const
{
    std::call_once(m_loadOnce, [this] { load(); });
    if (!m_entryPoint)
        return {};
    // Stays a null image if the entry point writes nothing to it.
    QImage frame;
    m_entryPoint(path, &frame);
    return frame;
}

QString QRXModuleVideoFrameReader::defaultModulePath()
{
    return QRXFrameworkModule::defaultPath("QRX_VIDEO_FRAME_MODULE", QRX_VIDEO_FRAME_MODULE_FILE);
}

} // namespace qrx
