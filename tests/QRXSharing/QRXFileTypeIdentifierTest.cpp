/*
 * Looks up type identifiers for a table of file names, first while no such file exists and then
 * after writing PNG signature bytes into it. The answer must be the same both times, so a
 * recognised name outranks the content.
 */
#include <QRXSharing/QRXFileTypeIdentifier.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// The identifier comes from the file's real type, as the MIME database knows it.
TEST(FileTypeIdentifier, FromTheFilesType)
{
    struct Case
    {
        const char *name;
        const char *identifier;
    };
    // The last three have no extension, an unknown one, or a known type without an identifier
    // here; all are expected to come out as PNG.
    const std::vector<Case> cases{
        {"Capture 1.png", "public.png"},
        {"Capture 1.jpg", "public.jpeg"},
        {"Capture 1.jpeg", "public.jpeg"},
        {"Capture 1.JPEG", "public.jpeg"},
        {"Capture 1.tif", "public.tiff"},
        {"Capture 1.tiff", "public.tiff"},
        {"Capture 1.gif", "com.compuserve.gif"},
        {"Capture 1.mov", "com.apple.quicktime-movie"},
        {"Capture 1.mp4", "public.mpeg-4"},
        {"Capture 1.zip", "public.zip-archive"},
        {"notes.txt", "public.plain-text"},
        {"Capture", "public.png"},
        {"Capture.unknownextension", "public.png"},
        {"Capture.tar.xz", "public.png"},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        EXPECT_EQ(QRXFileTypeIdentifier::forFile(path), QString::fromLatin1(c.identifier)) << "name only";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8));   // a capture's bytes
        // Closing flushes the bytes, so the second lookup can read them from disk.
        file.close();
        EXPECT_EQ(QRXFileTypeIdentifier::forFile(path), QString::fromLatin1(c.identifier)) << "existing file";
    }
    // Asked by MIME type there is no PNG fallback: an unknown type gives an empty string.
    EXPECT_EQ(QRXFileTypeIdentifier::forMimeType(QStringLiteral("application/x-unknown-thing")), QString());
}

} // namespace
