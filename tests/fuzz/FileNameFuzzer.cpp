// File names as the system gives them (any bytes): decoding and encoding again gives the same bytes,
// the text shown holds no lone surrogate, and a file URL written out and read back names the same
// file. Also file URLs read from text, as the share history reads them.
#include "QRXFuzzSupport.h"

#include <QRXSharing/Platform/QRXFileName.h>

#include <QUrl>

#include <cstdlib>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    const QString name = QRXFileName::decode(input);
    if (QRXFileName::encode(name) != input)
        std::abort();
    if (QRXFileName::decode(QRXFileName::encode(name)) != name)
        std::abort();
    const QString shown = QRXFileName::displayName(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else if (shown[i].isSurrogate())
            std::abort();
    }

    // The bytes as a path (a path holds neither NUL nor, inside a name, anything that changes it).
    QByteArray pathBytes = input;
    pathBytes.replace('\0', '_');
    const QString path = QStringLiteral("/") + QRXFileName::decode(pathBytes);
    const QUrl fileURL = QUrl::fromLocalFile(path);
    const QUrl readBack = QRXFileName::urlFromText(QRXFileName::urlText(fileURL), QUrl::StrictMode);
    if (readBack.toLocalFile() != fileURL.toLocalFile())
        std::abort();

    // Any text read as a URL.
    const QUrl url = QRXFileName::urlFromText(QString::fromUtf8(input), QUrl::StrictMode);
    (void)QRXFileName::urlText(url);
    return 0;
}
