/*
 * Writes small images in several formats and checks what QRXImageReader makes of them, from memory
 * and from a file. The parameterised test pairs the format the bytes really have with the one
 * declared to the reader. A separate test takes Qt's own reading of a PNG as the reference and
 * compares pixel by pixel. Input that holds no image must give a null QImage.
 */
#include <QRXSharing/Platform/QRXImageReader.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// A failed write is reported with the format's name but does not stop the test, which goes on with
// whatever bytes there are.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// Data of the declared format, of another format, and no image at all, from memory and from a file.
struct ReadCase
{
    const char *name;
    const char *writtenAs;   // nullptr: bytes that are no image
    const char *declared;
};

// The formats are lossless, so the test can demand the exact colour back.
const ReadCase kReadCases[] = {
    {"TiffDeclaredTiff", "tiff", "tiff"},
    {"PngDeclaredTiff", "png", "tiff"},
    {"PngDeclaredPng", "png", "png"},
    {"BmpDeclaredPng", "bmp", "png"},
    {"NoImage", nullptr, "tiff"},
};

class QRXImageReaderTest : public testing::TestWithParam<ReadCase>
{
};

TEST_P(QRXImageReaderTest, ReadsTheDeclaredFormatAndStillRecognisesOthers)
{
    const ReadCase &c = GetParam();
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    const QByteArray bytes = c.writtenAs ? encoded(image, c.writtenAs) : QByteArrayLiteral("not an image at all");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file name has no suffix, so the format can come only from the declaration or the
    // content.
    const QString path = folder.filePath(QStringLiteral("image"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The same expectations run twice, first for the bytes in memory, then for the file.
    for (const QImage &read : {QRXImageReader::fromData(bytes, c.declared), QRXImageReader::read(path, c.declared)}) {
        if (!c.writtenAs) {
            EXPECT_TRUE(read.isNull());
            continue;
        }
        ASSERT_EQ(read.size(), QSize(7, 5));
        EXPECT_EQ(read.pixel(3, 2), qRgb(10, 200, 30));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, QRXImageReaderTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase> &param) { return std::string(param.param.name); });

// PNG files are decoded without Qt's reader: what they give is what Qt's reader gives, alpha,
// palettes and 16-bit samples included.
TEST(QRXImageReader, PngFilesReadAsQtReadsThem)
{
    QImage translucent(9, 4, QImage::Format_ARGB32);
    // The factors keep each channel within 255: the last pixel, x = 8 and y = 3, gets red 224,
    // green 180 and alpha 248. Column 0 is fully transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            translucent.setPixel(x, y, qRgba(x * 28, y * 60, 90, x * 31));
    QImage palette(5, 3, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 255)});
    palette.fill(1);
    // One pixel with the other index shows whether palette entries and positions are kept apart.
    palette.setPixel(2, 1, 0);
    QImage deep(6, 2, QImage::Format_RGBA64);
    // Samples like 0x1234 do not fit into eight bits, so both readers must reduce them to the same
    // value.
    deep.fill(QColor::fromRgba64(0x1234, 0xabcd, 0x8000, 0xffff));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QImage &image : {translucent, palette, deep}) {
        const QString path = folder.filePath(QStringLiteral("image.png"));
        ASSERT_TRUE(image.save(path, "png"));
        // Both results are brought to one format, because the readers may choose different ones
        // for the same file.
        const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
        const QImage read = QRXImageReader::read(path, "png").convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.size(), expected.size());
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x)
                ASSERT_EQ(read.pixel(x, y), expected.pixel(x, y)) << image.format() << " at " << x << "," << y;
    }
}

TEST(QRXImageReader, EmptyDataIsNoImage)
{
    EXPECT_TRUE(QRXImageReader::fromData(QByteArray(), "tiff").isNull());
}

} // namespace
