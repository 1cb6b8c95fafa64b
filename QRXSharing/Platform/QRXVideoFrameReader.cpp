/*
 * Hands out one shared reader, built on the first call with the default module path.
 */
#include "QRXVideoFrameReader.h"

#include "QRXModuleVideoFrameReader.h"

namespace qrx {

QRXVideoFrameReader::~QRXVideoFrameReader() = default;

const QRXVideoFrameReader &QRXVideoFrameReader::defaultReader()
{
    static const QRXModuleVideoFrameReader reader(QRXModuleVideoFrameReader::defaultModulePath());
    return reader;
}

} // namespace qrx
