#pragma once

#include "QRXVideoFrameReader.h"

namespace qrx {

// First frames through libavformat (demuxing), libavcodec (decoding) and libswscale (conversion to
// RGBA). Only local files are opened: the demuxers may not follow references to other protocols.
class QRXFFmpegVideoFrameReader final : public QRXVideoFrameReader
{
public:
    QImage firstFrame(const QString &path) const override;
};

} // namespace qrx
