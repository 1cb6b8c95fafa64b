#include "QRXTIFFWriter.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace qrx {

namespace {

// Samples of a bigger image are refused: the file's offsets are 32-bit.
constexpr qint64 kMaxSampleBytes = qint64(1) << 30;
// An image without a resolution is written at 72 dpi, as Qt makes new images.
constexpr int kDefaultDotsPerMeter = 2835;

enum FieldType : quint16 { Short = 3, Long = 4, Rational = 5 };

enum Tag : quint16 {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    ResolutionUnit = 296,
    Predictor = 317,
    ExtraSamples = 338,
};

constexpr quint16 kDeflate = 8;
constexpr quint16 kRGB = 2;
constexpr quint16 kContiguous = 1;
constexpr quint16 kCentimetre = 3;
constexpr quint16 kHorizontalDifferencing = 2;
constexpr quint16 kUnassociatedAlpha = 2;

// A directory entry; a value of up to four bytes is stored in the entry itself.
struct Entry
{
    quint16 tag;
    FieldType type;
    quint32 count;
    quint32 value;   // the value (SHORT left-justified) or the offset of the values
};

void append16(QByteArray &out, quint16 value)
{
    const quint16 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

void append32(QByteArray &out, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

void fail(QString *failure, const QString &reason)
{
    if (failure)
        *failure = reason;
}

} // namespace

QByteArray QRXTIFFWriter::encoded(const QImage &image, QString *failure)
{
    if (image.isNull()) {
        fail(failure, QStringLiteral("there is no image to write"));
        return {};
    }
    const bool alpha = image.hasAlphaChannel();
    const QImage samples = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int samplesPerPixel = alpha ? 4 : 3;
    const qint64 rowBytes = qint64(samples.width()) * samplesPerPixel;
    const qint64 sampleBytes = rowBytes * samples.height();
    if (samples.isNull() || sampleBytes > kMaxSampleBytes) {
        fail(failure, QStringLiteral("the image of %1 x %2 pixels is too large for a TIFF file")
                          .arg(image.width())
                          .arg(image.height()));
        return {};
    }

    // The rows without their padding, each sample as the difference to the same sample of the
    // pixel before it (the predictor), which Deflate compresses far better than the samples.
    std::vector<uchar> rows(static_cast<size_t>(sampleBytes));
    for (int y = 0; y < samples.height(); ++y) {
        uchar *row = rows.data() + y * rowBytes;
        std::memcpy(row, samples.constScanLine(y), size_t(rowBytes));
        for (qint64 i = rowBytes - 1; i >= samplesPerPixel; --i)
            row[i] = uchar(row[i] - row[i - samplesPerPixel]);
    }
    // qCompress: the length (4 bytes), then the zlib stream TIFF's Deflate compression stores.
    const QByteArray strip = qCompress(rows.data(), qsizetype(rows.size())).mid(4);
    if (strip.isEmpty()) {
        fail(failure, QStringLiteral("the image could not be compressed"));
        return {};
    }

    // Header, the strip, the directory, then the values too long for their entries.
    const quint32 stripOffset = 8;
    const quint32 directoryOffset = stripOffset + quint32(strip.size()) + (strip.size() % 2);
    const quint16 entryCount = alpha ? 15 : 14;
    quint32 extraOffset = directoryOffset + 2 + 12 * entryCount + 4;
    const quint32 bitsOffset = extraOffset;
    extraOffset += 2 * samplesPerPixel;
    const quint32 xResolutionOffset = extraOffset;
    const quint32 yResolutionOffset = extraOffset + 8;

    const int dotsPerMeterX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : kDefaultDotsPerMeter;
    const int dotsPerMeterY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : kDefaultDotsPerMeter;
    std::vector<Entry> entries{
        {ImageWidth, Long, 1, quint32(samples.width())},
        {ImageLength, Long, 1, quint32(samples.height())},
        {BitsPerSample, Short, quint32(samplesPerPixel), bitsOffset},
        {Compression, Short, 1, kDeflate},
        {PhotometricInterpretation, Short, 1, kRGB},
        {StripOffsets, Long, 1, stripOffset},
        {SamplesPerPixel, Short, 1, quint16(samplesPerPixel)},
        {RowsPerStrip, Long, 1, quint32(samples.height())},
        {StripByteCounts, Long, 1, quint32(strip.size())},
        {XResolution, Rational, 1, xResolutionOffset},
        {YResolution, Rational, 1, yResolutionOffset},
        {PlanarConfiguration, Short, 1, kContiguous},
        {ResolutionUnit, Short, 1, kCentimetre},
        {Predictor, Short, 1, kHorizontalDifferencing},
    };
    if (alpha)
        entries.push_back({ExtraSamples, Short, 1, kUnassociatedAlpha});
    Q_ASSERT(entries.size() == entryCount);

    QByteArray out;
    out.reserve(qsizetype(yResolutionOffset) + 8);
    out.append("II", 2);
    append16(out, 42);
    append32(out, directoryOffset);
    out.append(strip);
    if (strip.size() % 2)
        out.append('\0');
    append16(out, entryCount);
    for (const Entry &entry : entries) {
        append16(out, entry.tag);
        append16(out, entry.type);
        append32(out, entry.count);
        if (entry.type == Short && entry.count == 1) {
            append16(out, quint16(entry.value));
            append16(out, 0);
        } else {
            append32(out, entry.value);
        }
    }
    append32(out, 0);   // no further image
    for (int i = 0; i < samplesPerPixel; ++i)
        append16(out, 8);
    // Dots per centimetre, as the fraction of dots per metre over 100.
    append32(out, quint32(dotsPerMeterX));
    append32(out, 100);
    append32(out, quint32(dotsPerMeterY));
    append32(out, 100);
    return out;
}

} // namespace qrx
