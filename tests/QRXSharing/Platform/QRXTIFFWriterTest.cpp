/*
 * Round-trip checks for the TIFF encoder: images are built in memory, encoded to bytes, checked at
 * the directory level with a small tag lookup, then decoded again through the image reader and
 * compared pixel by pixel. A table of cases feeds the parameterised test, each case carrying a
 * function that makes its image only when the test runs. Two separate tests cover resolution with
 * compression, and the null image.
 */
#include <QRXSharing/Platform/QRXImageReader.h>
#include <QRXSharing/Platform/QRXTIFFWriter.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace qrx;

namespace {

// Each channel steps by a different factor, so swapped channels or shifted rows change the pixels.
// Values wrap at 256: at x = 7 red is 259 % 256 = 3. With alpha, the pixel at (0, 0) is fully
// transparent and the one at (9, 0) has alpha 261 % 256 = 5.
QImage gradient(int width, int height, QImage::Format format, bool withAlpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 37 % 256, y * 53 % 256, (x + y) * 11 % 256, withAlpha ? (x * 29 + y) % 256 : 255));
    // Painting is done in ARGB32 and converted only here, so the same pixel formula serves formats
    // that setPixel would treat differently.
    return image.convertToFormat(format);
}

// Random bits in all four channels, alpha included, give 300 * 200 * 4 = 240000 bytes that Deflate
// cannot shrink, so the output is about as large as the input. The generator is not seeded here,
// so each run has other pixels.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate());
    return image;
}

QImage twoColours()
{
    QImage image(9, 4, QImage::Format_Indexed8);
    // The table has to be set before the pixels: for an indexed image setPixel takes a position in
    // this table, not a colour, and an index outside it is refused.
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, (x + y) % 2);
    return image;
}

// The value of a directory entry of one SHORT or LONG, found by its tag; -1 when absent.
qint64 field(const QByteArray &tiff, quint16 tag)
{
    // Bytes 4 to 7 of the header hold the directory's offset. The directory is a 16-bit count
    // followed by 12-byte entries: tag at 0, type at 2, number of values at 4, value at 8. Nothing
    // is bounds-checked, so the data must be a complete little-endian TIFF.
    const auto *bytes = reinterpret_cast<const uchar *>(tiff.constData());
    const quint32 directory = qFromLittleEndian<quint32>(bytes + 4);
    const quint16 count = qFromLittleEndian<quint16>(bytes + directory);
    for (quint16 i = 0; i < count; ++i) {
        const uchar *entry = bytes + directory + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(entry) != tag)
            continue;
        // Type 3 is SHORT, whose value fills just the first two of the four value bytes; any other
        // type is read as a LONG.
        return qFromLittleEndian<quint16>(entry + 2) == 3 ? qFromLittleEndian<quint16>(entry + 8)
                                                            : qFromLittleEndian<quint32>(entry + 8);
    }
    return -1;
}

struct WriteCase
{
    const char *name;
    std::function<QImage()> image;
    // It follows the image's format, not its pixels: the premultiplied case is opaque throughout
    // and still expects four samples.
    bool alpha;   // whether RGBA samples are written
};

const WriteCase kWriteCases[] = {
    {"OpaqueGradient", [] { return gradient(16, 8, QImage::Format_RGB32, false); }, false},
    {"TranslucentGradient", [] { return gradient(16, 8, QImage::Format_ARGB32, true); }, true},
    {"PremultipliedOpaque", [] { return gradient(5, 3, QImage::Format_ARGB32_Premultiplied, false); }, true},
    // Rows whose samples are no multiple of four bytes: the image's padding must not be written.
    {"OddWidth", [] { return gradient(3, 7, QImage::Format_RGB888, false); }, false},
    {"OnePixel", [] { return gradient(1, 1, QImage::Format_ARGB32, true); }, true},
    {"Indexed", twoColours, false},
    {"IncompressibleNoise", [] { return noise(300, 200); }, true},
};

class QRXTIFFWriterTest : public testing::TestWithParam<WriteCase>
{
};

// What is written reads back as the very pixels, through the TIFF plug-in the history reads with.
TEST_P(QRXTIFFWriterTest, ReadsBackPixelForPixel)
{
    const WriteCase &c = GetParam();
    const QImage image = c.image();
    QString failure;
    const QByteArray tiff = QRXTIFFWriter::encoded(image, &failure);
    ASSERT_FALSE(tiff.isEmpty()) << failure.toStdString();
    // The literal keeps its NUL, so all four bytes of the little-endian TIFF signature are
    // compared.
    EXPECT_TRUE(tiff.startsWith(QByteArrayLiteral("II*\0")));
    EXPECT_EQ(field(tiff, 259), 8);   // Deflate
    EXPECT_EQ(field(tiff, 277), c.alpha ? 4 : 3);
    EXPECT_EQ(field(tiff, 338), c.alpha ? 2 : -1);   // unassociated alpha

    const QImage read = QRXImageReader::fromData(tiff, "tiff");
    // Fatal on a mismatch, because the loops below use the source's size to read pixels from the
    // decoded image.
    ASSERT_EQ(read.size(), image.size());
    EXPECT_EQ(read.hasAlphaChannel(), c.alpha);
    // Compared premultiplied, as the reader gives translucent pixels, allowing for its rounding.
    const QImage got = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Premultiplying rounds each channel, so translucent images may differ by one step; images
    // without alpha have to match exactly.
    const int tolerance = c.alpha ? 1 : 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            ASSERT_LE(std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}),
                      tolerance)
                << "at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Images, QRXTIFFWriterTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase> &param) { return std::string(param.param.name); });

TEST(QRXTIFFWriter, KeepsTheResolutionAndCompressesAnIcon)
{
    QImage icon = gradient(128, 128, QImage::Format_ARGB32, true);
    // This overwrites the gradient, leaving only its size and format in use. The opaque 64 by 64
    // square painted next leaves large even areas that compress well.
    icon.fill(Qt::transparent);
    for (int y = 32; y < 96; ++y)
        for (int x = 32; x < 96; ++x)
            icon.setPixel(x, y, qRgba(20, 120, 220, 255));
    icon.setDotsPerMeterX(5669);   // 144 dpi
    // About 72 dpi, unlike the horizontal value, so that swapped axes would be noticed.
    icon.setDotsPerMeterY(2835);
    const QByteArray tiff = QRXTIFFWriter::encoded(icon);
    // The limit is a twentieth of the raw samples: 65536 / 20 = 3276 bytes.
    EXPECT_LT(tiff.size(), 128 * 128 * 4 / 20);

    const QImage read = QRXImageReader::fromData(tiff, "tiff");
    EXPECT_EQ(read.dotsPerMeterX(), 5669);
    EXPECT_EQ(read.dotsPerMeterY(), 2835);
    // (40, 40) lies inside the opaque square, where premultiplying loses nothing, so the colour
    // must match exactly.
    EXPECT_EQ(read.pixel(40, 40), qRgba(20, 120, 220, 255));
}

TEST(QRXTIFFWriter, ANullImageIsNoData)
{
    QString failure;
    EXPECT_TRUE(QRXTIFFWriter::encoded(QImage(), &failure).isEmpty());
    EXPECT_FALSE(failure.isEmpty());
}

} // namespace
