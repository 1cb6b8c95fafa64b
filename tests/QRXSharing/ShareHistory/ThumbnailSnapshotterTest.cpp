/*
 * Tests thumbnails from plain resizing up to the shared manager. A parameter table fixes the sizes
 * that resizing gives, a fixture runs a snapshotter in a fresh folder for each test, and the last
 * test goes through the manager and an item model. A snapshot has to come first: it stores
 * original.png in the guid's folder. Sized requests then render from that file, write a PNG named
 * after mode and size beside it, and keep the image in a cache that can outlive the files.
 */
#include "ShareHistoryTestEnvironment.h"
#include "TestVideoWriter.h"

#include <QRXSharing/ShareHistory/QRXImageAdditions.h>
#include <QRXSharing/ShareHistory/ShareHistoryItemModel.h>
#include <QRXSharing/ShareHistory/ShareHistoryThumbnailManager.h>
#include <QRXSharing/ShareHistory/ThumbnailSnapshotter.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <tests/support/QRXDesktopFolders.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <thread>

using namespace qrx;
using qrx::test::QRXDesktopFolders;
using qrx::test::ShareHistoryTestEnvironment;
using qrx::test::TestVideoWriter;

namespace {

// Left half red, right half blue.
QImage twoColourImage(QSize size)
{
    // At a width of 200, columns 0 to 99 are red and 100 to 199 blue, so a mirrored result would
    // swap the edge colours.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < size.width() / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// Alpha is not compared. A tolerance of 40 leaves room for the colour shifts of scaling and lossy
// video, yet still separates pure red from pure blue, which differ by 255 in two channels.
bool isNear(QRgb pixel, QRgb expected, int tolerance = 40)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // ASSERT_TRUE leaves only this helper, so after a failed open the calling test is marked as
    // failed but goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every path under the folders, with each file's size.
QStringList treeOf(const QStringList &folders)
{
    QStringList entries;
    for (const QString &folder : folders) {
        // Hidden entries and directories are listed too, so even a new empty folder changes the
        // result.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries.append(it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size()));
        }
    }
    // QDirIterator promises no order, so two listings can be compared only once they are sorted.
    entries.sort();
    return entries;
}

// ---- resizing -------------------------------------------------------------------------------

struct ResizeCase
{
    QSize image;
    QSizeF target;
    QRXImageResizeMode mode;
    QSize result;   // empty: no image
};

const char *modeText(QRXImageResizeMode mode)
{
    switch (mode) {
    case QRXImageResizeMode::Stretch: return "Stretch";
    case QRXImageResizeMode::Fill: return "Fill";
    case QRXImageResizeMode::Fit: return "Fit";
    }
    // Reached by values outside the enum, such as QRXImageResizeMode(7). The text becomes part of
    // a test name, so it has to stay alphanumeric.
    return "Other";
}

// gtest finds this by argument-dependent lookup and prints a failing case as, for example,
// "200x100 Fit to 64x64 -> 64x32" instead of raw bytes.
void PrintTo(const ResizeCase &c, std::ostream *os)
{
    *os << c.image.width() << 'x' << c.image.height() << ' ' << modeText(c.mode) << " to " << c.target.width() << 'x'
        << c.target.height() << " -> " << c.result.width() << 'x' << c.result.height();
}

class ImageResizeTest : public testing::TestWithParam<ResizeCase>
{
};

TEST_P(ImageResizeTest, ResultSizeFollowsTheMode)
{
    const ResizeCase c = GetParam();
    // A QImage with a zero side is null, so these cases hand the resizer an image without pixels.
    const QImage source = c.image.isEmpty() ? QImage(c.image, QImage::Format_ARGB32) : twoColourImage(c.image);
    const QImage result = QRXImageAdditions::resizedImage(source, c.target, c.mode);
    // Returning here keeps the pixel checks below away from a null image.
    if (c.result.isEmpty()) {
        EXPECT_TRUE(result.isNull()) << result.width() << 'x' << result.height();
        return;
    }
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.size(), c.result);
    // The whole image is drawn: red at the left edge, blue at the right, nothing cropped.
    EXPECT_TRUE(isNear(result.pixel(0, result.height() / 2), qRgb(255, 0, 0)));
    EXPECT_TRUE(isNear(result.pixel(result.width() - 1, result.height() / 2), qRgb(0, 0, 255)));
}

constexpr auto Stretch = QRXImageResizeMode::Stretch;
constexpr auto Fill = QRXImageResizeMode::Fill;
constexpr auto Fit = QRXImageResizeMode::Fit;

// Fill brings the shorter side to the target width and Fit the longer one. For 200x100 and a width
// of 64, Fill scales by 64/100 to 128x64 and Fit by 64/200 to 64x32, while Stretch takes the
// target as it is. With a width of 100.9, Fit gives 100.9 by 50.45, which rounds to 101x50.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageResizeTest,
    testing::Values(
        ResizeCase{{200, 100}, {64, 64}, Fill, {128, 64}}, ResizeCase{{200, 100}, {64, 64}, Fit, {64, 32}},
        ResizeCase{{200, 100}, {64, 64}, Stretch, {64, 64}}, ResizeCase{{100, 200}, {64, 64}, Fill, {64, 128}},
        ResizeCase{{100, 200}, {64, 64}, Fit, {32, 64}}, ResizeCase{{100, 200}, {64, 64}, Stretch, {64, 64}},
        ResizeCase{{120, 120}, {64, 64}, Fill, {64, 64}}, ResizeCase{{120, 120}, {64, 64}, Fit, {64, 64}},
        // Fill and fit look at the target width only.
        ResizeCase{{200, 100}, {64, 10}, Fill, {128, 64}}, ResizeCase{{100, 200}, {64, 500}, Fit, {32, 64}},
        ResizeCase{{200, 100}, {30, 90}, Stretch, {30, 90}},
        // Fractional results are rounded to whole pixels.
        ResizeCase{{200, 100}, {100.9, 50.2}, Fit, {101, 50}},
        // A mode outside the table keeps the image's size.
        ResizeCase{{200, 100}, {64, 64}, QRXImageResizeMode(7), {200, 100}},
        // No pixels to make: a 0 by 0 target, a zero side, an image of zero height or width.
        ResizeCase{{200, 100}, {0, 0}, Fill, {}}, ResizeCase{{200, 100}, {0, 0}, Fit, {}},
        ResizeCase{{200, 100}, {0, 0}, Stretch, {}}, ResizeCase{{200, 100}, {0, 64}, Fill, {}},
        ResizeCase{{200, 100}, {64, 0}, Stretch, {}}, ResizeCase{{200, 0}, {64, 64}, Fill, {}},
        ResizeCase{{200, 0}, {64, 64}, Fit, {}}, ResizeCase{{0, 100}, {64, 64}, Fill, {}}),
    [](const testing::TestParamInfo<ResizeCase> &caseInfo) {
        // Test names must be unique and may hold only letters, digits and underscores. The index
        // makes them unique, and the cast to int turns a target of 100.9 into 100, without a dot.
        const ResizeCase &c = caseInfo.param;
        return std::to_string(caseInfo.index) + "_" + std::to_string(c.image.width()) + "x" + std::to_string(c.image.height())
             + modeText(c.mode) + "To" + std::to_string(int(c.target.width())) + "x" + std::to_string(int(c.target.height()));
    });

// ---- the snapshotter ------------------------------------------------------------------------

class ThumbnailSnapshotterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = ShareHistoryTestEnvironment::newFolder(QStringLiteral("thumbnails"));
        // Not created here: constructing the snapshotter has to make this folder and its parent,
        // which the first test checks.
        folder = root + QStringLiteral("/Velmarine/ShareHistoryThumbnails");
        snapshotter = std::make_unique<ThumbnailSnapshotter>(QUrl::fromLocalFile(folder));
        landscape = root + QStringLiteral("/landscape.png");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // source image.
        ASSERT_TRUE(twoColourImage({200, 100}).save(landscape, "PNG"));
    }
    // Gives the guid's folder, or a file inside it when a name is passed.
    QString guidPath(const QString &guid, const QString &file = {}) const
    {
        return folder + QLatin1Char('/') + guid + (file.isEmpty() ? QString() : QLatin1Char('/') + file);
    }
    // A missing folder gives an empty list as well, so a test that needs the folder to exist must
    // check that separately.
    QStringList filesOf(const QString &guid) const { return QDir(guidPath(guid)).entryList(QDir::Files, QDir::Name); }

    QString root;
    QString folder;
    QString landscape;
    std::unique_ptr<ThumbnailSnapshotter> snapshotter;
};

TEST_F(ThumbnailSnapshotterTest, MakesItsFolderWithMissingParents)
{
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ThumbnailSnapshotterTest, KeepsTheOriginalAndWritesEachRenderingUnderItsName)
{
    const QString guid = QStringLiteral("5B0C7A1E-0000-4000-8000-000000000001");
    snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), guid);
    EXPECT_EQ(QImage(guidPath(guid, QStringLiteral("original.png"))).size(), QSize(200, 100));
    // Without a size and a mode, the original comes back unscaled.
    EXPECT_EQ(snapshotter->thumbnailForGuid(guid).size(), QSize(200, 100));

    const struct
    {
        ThumbnailScaleMode mode;
        QSizeF size;
        // The name holds the target cut to whole numbers, while the image is rounded: 100.9 by
        // 50.2 is filed as 100x50 but measures 101x50. A mode outside the enum has no name, so its
        // file starts with the dash.
        const char *file;
        QSize result;
    } cases[] = {
        {ThumbnailScaleMode::ScaleModeAspectFill, {64, 64}, "ScaleModeAspectFill-64x64.png", {128, 64}},
        {ThumbnailScaleMode::ScaleModeAspectFit, {64, 64}, "ScaleModeAspectFit-64x64.png", {64, 32}},
        {ThumbnailScaleMode::ScaleModeResize, {64, 64}, "ScaleModeResize-64x64.png", {64, 64}},
        {ThumbnailScaleMode::ScaleModeAspectFit, {100.9, 50.2}, "ScaleModeAspectFit-100x50.png", {101, 50}},
        {ThumbnailScaleMode(9), {20, 10}, "-20x10.png", {20, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(snapshotter->thumbnailForGuid(guid, c.size, c.mode).size(), c.result);
        EXPECT_EQ(QImage(guidPath(guid, QString::fromLatin1(c.file))).size(), c.result);
    }
    // The original and the five renderings.
    EXPECT_EQ(filesOf(guid).size(), 6);
}

TEST_F(ThumbnailSnapshotterTest, ASizeOfZeroGivesNoneAndWritesNothing)
{
    const QString guid = QStringLiteral("ZERO");
    snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), guid);
    for (const auto mode : {ThumbnailScaleMode::ScaleModeAspectFill, ThumbnailScaleMode::ScaleModeAspectFit,
                            ThumbnailScaleMode::ScaleModeResize})
        EXPECT_TRUE(snapshotter->thumbnailForGuid(guid, QSizeF(0, 0), mode).isNull());
    // An image without pixels leaves no file behind, so only the snapshot's own file is there.
    EXPECT_EQ(filesOf(guid), QStringList{QStringLiteral("original.png")});
}

TEST_F(ThumbnailSnapshotterTest, CachedImagesOutliveTheirFilesAndTheTrash)
{
    const QString guid = QStringLiteral("CACHED");
    snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), guid);
    const QSizeF size(64, 64);
    // Puts this rendering on disk and into the snapshotter's cache; the checks before and after
    // the delete both build on it.
    ASSERT_FALSE(snapshotter->thumbnailForGuid(guid, size, ThumbnailScaleMode::ScaleModeAspectFit).isNull());

    // A fresh snapshotter (empty cache) renders from original.png again and rewrites the file.
    const QString rendered = guidPath(guid, QStringLiteral("ScaleModeAspectFit-64x64.png"));
    ASSERT_TRUE(QFile::remove(rendered));
    ThumbnailSnapshotter fresh{QUrl::fromLocalFile(folder)};
    EXPECT_EQ(fresh.thumbnailForGuid(guid).size(), QSize(200, 100));
    EXPECT_EQ(fresh.thumbnailForGuid(guid, size, ThumbnailScaleMode::ScaleModeAspectFit).size(), QSize(64, 32));
    EXPECT_TRUE(QFileInfo::exists(rendered));

    QString trashedAs;
    ASSERT_TRUE(snapshotter->deleteThumbnailWithGuid(guid));
    EXPECT_FALSE(QFileInfo::exists(guidPath(guid)));
    // The freedesktop trash keeps the moved folder under files and a record about it under info.
    EXPECT_TRUE(QFileInfo::exists(QRXDesktopFolders::trash() + QStringLiteral("/files/CACHED/original.png")));
    EXPECT_TRUE(QFileInfo::exists(QRXDesktopFolders::trash() + QStringLiteral("/info/CACHED.trashinfo")));
    // The folder is gone, so a second delete has nothing to move and reports false.
    EXPECT_FALSE(snapshotter->deleteThumbnailWithGuid(guid));

    // What was cached is still answered; anything that needs the files is not.
    EXPECT_EQ(snapshotter->thumbnailForGuid(guid, size, ThumbnailScaleMode::ScaleModeAspectFit).size(), QSize(64, 32));
    EXPECT_EQ(snapshotter->thumbnailForGuid(guid).size(), QSize(200, 100));
    // This mode was not rendered before the delete, so it is not cached. Rendering it needs
    // original.png on disk, even though the original itself is still answered from the cache.
    EXPECT_TRUE(snapshotter->thumbnailForGuid(guid, size, ThumbnailScaleMode::ScaleModeResize).isNull());
}

TEST_F(ThumbnailSnapshotterTest, AGuidThatIsNoPlainFolderNameNeverReachesTheDisk)
{
    // An item without a guid must not trash or write the thumbnails folder or anything around it.
    snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), QStringLiteral("KEEP"));
    writeFile(root + QStringLiteral("/Velmarine/neighbour.txt"), "stay");
    // Joining an empty guid or a single dot into a path would lead to this very file, and
    // overwriting or trashing it would show in the listing.
    writeFile(root + QStringLiteral("/Velmarine/ShareHistoryThumbnails/original.png"), "not a thumbnail");
    // Made before the first listing, so that its creation cannot count as a change.
    ASSERT_TRUE(QDir().mkpath(ShareHistoryTestEnvironment::thumbnailsFolder()));
    const QStringList watched{root, QRXDesktopFolders::trash(), ShareHistoryTestEnvironment::thumbnailsFolder()};
    const QStringList before = treeOf(watched);

    // A null and an empty string, then names that are dots, hold a separator or are absolute
    // paths. KEEP/.. starts with a guid that exists but resolves to the thumbnails folder itself.
    const QString unsafe[] = {QString(), QString(QLatin1String("")), QStringLiteral("."), QStringLiteral(".."),
                              QStringLiteral("/"), QStringLiteral("../escape"), QStringLiteral("KEEP/.."),
                              QStringLiteral("a\\b"), QStringLiteral("/tmp")};
    for (const QString &guid : unsafe) {
        SCOPED_TRACE(guid.isNull() ? std::string("(none)") : guid.toStdString());
        snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), guid);
        EXPECT_TRUE(snapshotter->thumbnailForGuid(guid).isNull());
        EXPECT_TRUE(snapshotter->thumbnailForGuid(guid, QSizeF(32, 32), ThumbnailScaleMode::ScaleModeResize).isNull());
        EXPECT_FALSE(snapshotter->deleteThumbnailWithGuid(guid));
        // The manager works in its own default folder, not the fixture's, which is why that folder
        // is watched too.
        EXPECT_FALSE(ShareHistoryThumbnailManager::deleteThumbnailForGuid(guid));
    }
    EXPECT_EQ(treeOf(watched), before);
}

TEST_F(ThumbnailSnapshotterTest, AVideoGivesItsFirstFrameAtItsNaturalSize)
{
    for (const char *extension : {"mp4", "mkv", "avi"}) {
        SCOPED_TRACE(extension);
        const QString video = root + QStringLiteral("/clip.") + QLatin1String(extension);
        // Three different colours, so that a later frame taken by mistake would show as blue or
        // green.
        ASSERT_TRUE(TestVideoWriter::writeVideo(video, {96, 48}, {Qt::red, Qt::blue, Qt::green}));

        const QImage frame = QRXImageAdditions::thumbnailForURL(QUrl::fromLocalFile(video));
        ASSERT_EQ(frame.size(), QSize(96, 48));
        EXPECT_TRUE(isNear(frame.pixel(48, 24), qRgb(255, 0, 0))) << std::hex << frame.pixel(48, 24);

        const QString guid = QStringLiteral("VIDEO-") + QLatin1String(extension);
        snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(video), guid);
        EXPECT_EQ(QImage(guidPath(guid, QStringLiteral("original.png"))).size(), QSize(96, 48));
        // Fitting 96x48 to a width of 32 scales by a third, giving 32x16.
        EXPECT_EQ(snapshotter->thumbnailForGuid(guid, QSizeF(32, 32), ThumbnailScaleMode::ScaleModeAspectFit).size(),
                  QSize(32, 16));
    }
}

TEST_F(ThumbnailSnapshotterTest, AFileWithoutAPictureLeavesAnEmptyFolderAndNoThumbnails)
{
    ASSERT_TRUE(TestVideoWriter::writeAudioOnly(root + QStringLiteral("/sound.mkv")));
    writeFile(root + QStringLiteral("/document.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << >>\n%%EOF\n");
    writeFile(root + QStringLiteral("/broken.mp4"), QByteArray(4096, '\x5a'));
    // Begins with the PNG signature, so looking at the first bytes alone would take it for an
    // image.
    writeFile(root + QStringLiteral("/broken.png"), "\x89PNG\r\n\x1a\n truncated");
    QByteArray truncatedVideo;
    ASSERT_TRUE(TestVideoWriter::writeVideo(root + QStringLiteral("/whole.mp4"), {64, 48}, {Qt::red}));
    {
        QFile whole(root + QStringLiteral("/whole.mp4"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // FFmpeg by default writes the MP4 index after the media data, so the first third of the
        // file has no index to locate the frame with.
        truncatedVideo = whole.read(whole.size() / 3);
    }
    writeFile(root + QStringLiteral("/truncated.mp4"), truncatedVideo);

    // The last name is never written, which covers a source that does not exist.
    const char *files[] = {"sound.mkv", "document.pdf", "broken.mp4", "broken.png", "truncated.mp4", "missing.mov"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const QString guid = QStringLiteral("NOPICTURE-") + QLatin1String(name);
        snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(root + QLatin1Char('/') + QLatin1String(name)), guid);
        // The guid's folder is made even when the source yields no picture, so an existing folder
        // does not mean that there is a thumbnail.
        EXPECT_TRUE(QFileInfo(guidPath(guid)).isDir());
        EXPECT_TRUE(filesOf(guid).isEmpty());
        EXPECT_TRUE(snapshotter->thumbnailForGuid(guid).isNull());
        EXPECT_TRUE(snapshotter->thumbnailForGuid(guid, QSizeF(64, 64), ThumbnailScaleMode::ScaleModeAspectFill).isNull());
    }
}

TEST_F(ThumbnailSnapshotterTest, TheCacheCanBeUsedFromSeveralThreadsAtOnce)
{
    const QString guid = QStringLiteral("THREADS");
    snapshotter->snapshotThumbnailWithSourceURL(QUrl::fromLocalFile(landscape), guid);
    std::vector<std::thread> threads;
    // Atomic because eight threads increment it.
    std::atomic<int> rendered{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= 24; ++i) {
                // Widths run through six values from 8 to 48, and adding t shifts each thread's
                // start: in round 1, thread 0 asks for 16 and thread 1 for 24. Over 24 rounds a
                // thread asks for each width four times, so first renderings and repeated requests
                // mix across threads.
                const QSizeF size(8 * ((i + t) % 6 + 1), 16);
                if (!snapshotter->thumbnailForGuid(guid, size, ThumbnailScaleMode::ScaleModeResize).isNull())
                    ++rendered;
                // Requests for the original run between the sized ones, so both kinds of lookup
                // overlap.
                snapshotter->thumbnailForGuid(guid);
            }
        });
    }
    // Joining comes before the count is read and before the locals captured by reference go out of
    // scope.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(rendered.load(), 8 * 24);
}

// ---- the shared manager ---------------------------------------------------------------------

TEST(ShareHistoryThumbnailManager, WorksInTheUserCachesFolderForTheItemsGuid)
{
    EXPECT_EQ(ThumbnailSnapshotter::defaultThumbnailsDirectory().toLocalFile(),
              ShareHistoryTestEnvironment::thumbnailsFolder());
    EXPECT_EQ(ShareHistoryThumbnailManager::sharedManager().snapshotter().writingDirectoryURL(),
              ThumbnailSnapshotter::defaultThumbnailsDirectory());

    const QString source = ShareHistoryTestEnvironment::newFolder(QStringLiteral("manager")) + QStringLiteral("/portrait.png");
    ASSERT_TRUE(twoColourImage({100, 200}).save(source, "PNG"));
    // The upload URL names a file this test does not create, so the picture has to come from the
    // file URL.
    const ShareHistoryItemModel item(QStringLiteral("Folder"), QUrl::fromLocalFile(source),
                                     QUrl(QStringLiteral("file:///shared/portrait.png")), QDateTime::currentDateTimeUtc(),
                                     QStringLiteral("MANAGER-GUID"), QImage());
    ShareHistoryThumbnailManager::snapshotThumbnailForItemModel(item);

    const QString guidFolder = ShareHistoryTestEnvironment::thumbnailsFolder() + QStringLiteral("/MANAGER-GUID");
    EXPECT_EQ(QImage(guidFolder + QStringLiteral("/original.png")).size(), QSize(100, 200));
    // No mode is passed, and the result is an aspect fill: 100x200 at a width of 64 scales by
    // 64/100 to 64x128. The file name checked next confirms the mode.
    EXPECT_EQ(item.thumbnailImageWithSize(QSizeF(64, 64)).size(), QSize(64, 128));
    EXPECT_TRUE(QFileInfo::exists(guidFolder + QStringLiteral("/ScaleModeAspectFill-64x64.png")));
    // Deleting by the item's guid takes the original and the rendering together, as the whole
    // folder goes.
    EXPECT_TRUE(ShareHistoryThumbnailManager::deleteThumbnailForGuid(item.guid()));
    EXPECT_FALSE(QFileInfo::exists(guidFolder));
}

} // namespace
