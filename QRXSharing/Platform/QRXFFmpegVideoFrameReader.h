#pragma once

#include <QImage>
#include <QString>

namespace qrx {

// First frames through libavformat (demuxing), libavcodec (decoding) and libswscale (conversion to
// RGBA). Only local files are opened: the demuxers may not follow references to other protocols.
// It is the video-frame module's code (built on its own, loaded by QRXModuleVideoFrameReader), so
// only a process that needs a first frame maps FFmpeg.
class QRXFFmpegVideoFrameReader
{
public:
    // The frame at time zero of the file's first video track, at the track's natural size; a null
    // image when the file cannot be read or has no video track.
    static QImage firstFrame(const QString &path);
};

} // namespace qrx
