#pragma once

#include <QImage>
#include <QString>

namespace qrx {

// Reads still frames of video files: the platform's media framework, reduced to what thumbnails need.
class QRXVideoFrameReader
{
public:
    virtual ~QRXVideoFrameReader();

    // The frame at time zero of the file's first video track, at the track's natural size; a null
    // image when the file cannot be read or has no video track.
    virtual QImage firstFrame(const QString &path) const = 0;

    // The reader the framework uses: FFmpeg's libraries, in a module loaded on first use (see
    // QRXModuleVideoFrameReader). Safe to use from several threads.
    static const QRXVideoFrameReader &defaultReader();

protected:
    QRXVideoFrameReader() = default;
};

} // namespace qrx
