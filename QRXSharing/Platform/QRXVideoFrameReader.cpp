#include "QRXVideoFrameReader.h"

#include "QRXFFmpegVideoFrameReader.h"

namespace qrx {

QRXVideoFrameReader::~QRXVideoFrameReader() = default;

const QRXVideoFrameReader &QRXVideoFrameReader::defaultReader()
{
    static const QRXFFmpegVideoFrameReader reader;
    return reader;
}

} // namespace qrx
