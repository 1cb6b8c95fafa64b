// The scripts each output sends, byte for byte, for captures whose path holds a space, double
// quotes and a backslash; PowerPoint's fit on the slide; image sizes in points.

#include "AppleScriptOutputsTestSupport.h"

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>
#include <QRXSharingPlugins/MSPowerPoint/MSPowerPointAppleScript.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXRecordingScriptRunner.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qrx;
using namespace qrx::test;

namespace {

// @1@ and @2@ stand for the escaped paths of the first and second capture.
const char kExcel[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "tell application \"Microsoft Excel\" \n"
    "activate \n"
    "if active sheet exists then \n"
    "else \n"
    "make new workbook \n"
    "end if \n"
    "make new picture at end of active sheet with properties {file name:fileLocation, height:500.000000, "
    "width:1000.000000, lock aspect ratio:true} \n"
    "end tell \n";

// The text after enterKey is a real line feed inside an AppleScript string: the C literal closes
// after the first quote and line feed, and the next one supplies the closing quote. Joining the
// two lines, or turning the line feed into an escaped one, would change the bytes sent. Unlike
// Excel and PowerPoint, no width or height is passed. The selection is moved past its end before
// the two line feeds are typed.
const char kWord[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "tell application \"Microsoft Word\" \n"
    "activate \n"
    "reopen \n"
    "if active document exists then \n"
    "set aDoc to active document \n"
    "else \n"
    "   set aDoc to make new document \n"
    "end if \n"
    "tell aDoc \n"
    "  make new inline picture at end with properties {file name:fileLocation} \n"
    "end tell \n"
    "tell selection \n"
    "set selection start to selection end + 1 \n"
    "set enterKey to \"\n"
    "\" \n"
    "type text text enterKey \n"
    "type text text enterKey \n"
    "end tell \n"
    "end tell \n";

// The first capture measures 1000 by 500 points: 960 by 480 on the slide, 30 points from the top.
const char kPowerPointAddSlide[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "tell application \"Microsoft PowerPoint\" \n"
    "activate \n"
    "reopen \n"
    "if active presentation exists then \n"
    "set aPres to active presentation \n"
    "set newSlide to make new slide at the end of aPres \n"
    "else \n"
    "set aPres to make new presentation \n"
    "set newSlide to make new slide at the end of aPres \n"
    "end if \n"
    "make new picture at newSlide with properties {file name:fileLocation, height:480.000000, width:960.000000, "
    "left position:0.000000, top:30.000000, lock aspect ratio:true} \n"
    "end tell \n";

// Differs from the script above in when it makes a slide: an open presentation gets none, and only
// a presentation made here receives its first one. The target is then looked up by the index of
// the selection in the active window, so newSlide is never used as the target. Size and position
// are the same, because the fit depends on the picture and not on the slide chosen.
const char kPowerPointCurrentSlide[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "tell application \"Microsoft PowerPoint\" \n"
    "activate \n"
    "reopen \n"
    "if active presentation exists then \n"
    "set aPres to active presentation \n"
    "else \n"
    "set aPres to make new presentation \n"
    "set newSlide to make new slide at the end of aPres \n"
    "end if \n"
    "set selectedSlide to slide index of slide range of selection of active window \n"
    "make new picture at slide selectedSlide of aPres with properties {file name:fileLocation, height:480.000000, "
    "width:960.000000, left position:0.000000, top:30.000000, lock aspect ratio:true} \n"
    "end tell \n";

// The POSIX file is turned into an alias before the tell block, so the path is resolved outside
// the application's own vocabulary. An alias needs an existing file. No size is passed, so the
// image gets whatever size Pages gives it.
const char kPages[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "set imageFile to fileLocation as alias \n"
    "tell application \"Pages\" \n"
    "if the front document exists then \n"
    "  set aDoc to the front document \n"
    "else \n"
    "  set aDoc to make new document \n"
    "end if \n"
    "activate \n"
    "tell aDoc \n"
    "  tell current page \n"
    "    make new image with properties {file:imageFile} \n"
    "  end tell \n"
    "end tell \n"
    "end tell \n";

// Same steps as for Pages, but the image goes to the active sheet, since a spreadsheet has no
// current page.
const char kNumbers[] =
    "set fileLocation to POSIX file \"@1@\" \n"
    "set imageFile to fileLocation as alias \n"
    "tell application \"Numbers\" \n"
    "if the front document exists then \n"
    "  set aDoc to the front document \n"
    "else \n"
    "  set aDoc to make new document \n"
    "end if \n"
    "activate \n"
    "tell aDoc \n"
    "  tell active sheet \n"
    "    make new image with properties {file:imageFile} \n"
    "  end tell \n"
    "end tell \n"
    "end tell \n";

// A macro and not a constant, because only literals are joined by the compiler; the two Keynote
// scripts put their slide choice between this and the closing part. It leaves the application's
// tell block open and sets imageFile and aDoc, which the later parts use.
#define KEYNOTE_OPENING                                                                                    \
    "set fileLocation to POSIX file \"@1@\" \n"                                                            \
    "set imageFile to fileLocation as alias \n"                                                            \
    "tell application \"Keynote\" \n"                                                                      \
    "if the front document exists then \n"                                                                 \
    "  set aDoc to the front document \n"                                                                  \
    "else \n"                                                                                              \
    "  set aDoc to make new document \n"                                                                   \
    "end if \n"                                                                                            \
    "activate \n"

// Needs aDoc, aSlide and imageFile to be set by the text before it. The three end tell lines close
// the slide, the document and the application block opened by KEYNOTE_OPENING, in that order.
#define KEYNOTE_CLOSING                                                                                    \
    "tell aDoc \n"                                                                                         \
    "  tell aSlide \n"                                                                                     \
    "    make new image with properties {file:imageFile} \n"                                               \
    "  end tell \n"                                                                                        \
    "end tell \n"                                                                                          \
    "end tell \n"

// Sets aSlide without a condition: even a document that was just created gets a further slide
// after its current one.
const char kKeynoteNewSlide[] = KEYNOTE_OPENING
    "   set aSlide to make new slide at after (get the current slide of aDoc) \n" KEYNOTE_CLOSING;

// Makes a slide only when the document has no current one, and sets aSlide in both branches
// because the closing part addresses it.
const char kKeynoteCurrentSlide[] = KEYNOTE_OPENING
    "if the current slide of aDoc exists then \n"
    "  set aSlide to the current slide of aDoc \n"
    "else \n"
    "  set aSlide to make new slide at after (get the current slide of aDoc) \n"
    "end if \n" KEYNOTE_CLOSING;

// The # operator turns the argument into text, so OUTLOOK_ATTACHMENT(2) holds the placeholder @2@,
// which the test replaces with the second path. Here the path is first kept as plain text and
// converted to an alias afterwards, unlike the scripts above.
#define OUTLOOK_ATTACHMENT(n)                                                                              \
    " set theFile to \"@" #n "@\" \n"                                                                      \
    " set appleScriptPath to (POSIX file theFile) as alias \n"                                             \
    " make new attachment at myMessage with properties {file:appleScriptPath} \n"

// Two spaces, the first block, a space and a line feed, the second block, a space and a line feed.
const char kOutlookAttachments[] =
    "tell application \"Microsoft Outlook\" \n"
    " activate \n"
    " try \n"
    " set myMessage to make new outgoing message\n"
    " "
    "  " OUTLOOK_ATTACHMENT(1) " \n" OUTLOOK_ATTACHMENT(2) " \n"
    "  open myMessage \n"
    " end try \n"
    " end tell";

// Holds no placeholder, because no file is named: the picture is pasted with Command-V and has to
// be on the clipboard when the script runs. Keystrokes go to whatever has the focus, so the order
// matters: open the message, pause, tab seven times, then a return and the paste.
const char kOutlookEmbedded[] =
    "tell application \"Microsoft Outlook\" \n"
    " activate \n"
    " try \n"
    " set myMessage to make new outgoing message \n"
    " open myMessage \n"
    " delay 1 \n"
    " tell application \"System Events\" \n"
    " repeat 7 times \n"
    " keystroke tab \n"
    " end repeat \n"
    " keystroke return \n"
    " keystroke \"v\" using command down \n"
    " end tell \n"
    " end try \n"
    " end tell \n";

// Sent for the second capture after kOutlookEmbedded. It makes no message and presses no tabs, so
// it relies on the focus still being where the first script left it; the return puts the next
// picture on a new line.
const char kOutlookSubsequentEmbed[] =
    "tell application \"Microsoft Outlook\" \n"
    " activate \n"
    " try \n"
    " tell application \"System Events\" \n"
    " keystroke return \n"
    " keystroke \"v\" using command down \n"
    " end tell \n"
    " end try \n"
    " end tell \n";

// One row of the table: which output to share to, with which settings and how many captures, and
// the scripts that must come out. The number of scripts is independent of the number of captures:
// for two captures, Outlook gets one script when attaching and two when embedding.
struct GoldenCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    const char *output;
    QVariantMap profile;
    // Two adds the second capture; with another value the first one is shared alone.
    int captures;
    // In the order of sending. The whole list is compared, so a missing, extra or swapped script
    // fails the row.
    std::vector<const char *> scripts;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// GoldenCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoldenScriptTest : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenScriptTest, SendsExactlyTheseScripts)
{
    const GoldenCase &c = GetParam();
    const CaptureFiles files;
    // Both scopes are named objects, so they last until the end of the test: they must be in place
    // before share runs, and the recorded scripts are read from this one afterwards.
    QRXRecordingScriptRunner::Scope scripts;
    QRXFakeWorkspace::Scope workspace;
    // The Email rows expect Outlook's scripts, so the fake workspace has to know an application
    // with Outlook's bundle identifier. The other rows get the registration too.
    workspace.workspace().addApplication(QStringLiteral("com.microsoft.Outlook"),
                                         QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/com.microsoft.Outlook.desktop")));
    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    QList<QRXCaptureInfoPtr> captures{captureAt(files.first)};
    if (c.captures == 2)
        captures << captureAt(files.second);

    // No waiting follows, so the scripts and the outcome have to be complete when share returns.
    share(outputIdentifier(c.output), captures, delegate, profileFor(outputIdentifier(c.output), c.profile));

    // The templates become the expected texts by putting in the paths as AppleScript needs them
    // escaped. A script without @2@, such as kExcel, passes through the second replacement
    // unchanged.
    QStringList expected;
    for (const char *script : c.scripts) {
        expected << QString::fromUtf8(script)
                        .replace(QStringLiteral("@1@"), CaptureFiles::escaped(files.first))
                        .replace(QStringLiteral("@2@"), CaptureFiles::escaped(files.second));
    }
    EXPECT_EQ(scripts.runner().scripts(), expected);
    // Has to stop the test here, since first() must not be called on an empty list.
    ASSERT_FALSE(delegate->outcomes().isEmpty());
    EXPECT_EQ(delegate->outcomes().first().kind, QRXTestProgressDelegate::Kind::Succeeded);
}

// Option 0 selects the current slide and 1 a new one, for PowerPoint and Keynote alike. For Email,
// false attaches the files and true pastes the pictures.
const QVariantMap kCurrentSlideProfile{{QStringLiteral("slideOption"), 0}};
const QVariantMap kAddSlideProfile{{QStringLiteral("slideOption"), 1}};
const QVariantMap kAttach{{QStringLiteral("embedCapture"), false}};
const QVariantMap kEmbed{{QStringLiteral("embedCapture"), true}};

// The lambda at the end replaces GoogleTest's running numbers, so a row can be picked by name, for
// example AppleScriptOutputs/GoldenScriptTest.SendsExactlyTheseScripts/Excel.
INSTANTIATE_TEST_SUITE_P(
    AppleScriptOutputs, GoldenScriptTest,
    testing::Values(GoldenCase{"Excel", "MSExcel", {}, 1, {kExcel}},
                    GoldenCase{"Word", "MSWord", {}, 1, {kWord}},
                    GoldenCase{"PowerPointCurrentSlide", "MSPowerPoint", kCurrentSlideProfile, 1, {kPowerPointCurrentSlide}},
                    GoldenCase{"PowerPointAddSlide", "MSPowerPoint", kAddSlideProfile, 1, {kPowerPointAddSlide}},
                    GoldenCase{"Pages", "iWorkPages", {}, 1, {kPages}},
                    GoldenCase{"Numbers", "iWorkNumbers", {}, 1, {kNumbers}},
                    GoldenCase{"KeynoteCurrentSlide", "iWorkKeynote", kCurrentSlideProfile, 1, {kKeynoteCurrentSlide}},
                    GoldenCase{"KeynoteNewSlide", "iWorkKeynote", kAddSlideProfile, 1, {kKeynoteNewSlide}},
                    GoldenCase{"OutlookAttachments", "Email", kAttach, 2, {kOutlookAttachments}},
                    GoldenCase{"OutlookEmbedded", "Email", kEmbed, 2, {kOutlookEmbedded, kOutlookSubsequentEmbed}}),
    [](const testing::TestParamInfo<GoldenCase> &param) { return std::string(param.param.name); });

// The expected values follow from a slide of 960 by 540 points. The scale is the smallest of 1,
// 960 / width and 540 / height, and half of the space left over goes on each side. For 3000 by 500
// the scale is 0.32, giving 960 by 160 with a top of (540 - 160) / 2 = 190. For 1000 by 1000 it is
// 0.54, giving 540 by 540 with a left of 210.
TEST(PowerPointFit, ScalesDownToTheSlideAndCentres)
{
    const struct
    {
        QSizeF image;
        QRectF picture;   // left, top, width, height
    } cases[] = {
        {{1920, 1080}, {0, 0, 960, 540}},
        {{480, 270}, {240, 135, 480, 270}},    // never enlarged
        {{1000, 1000}, {210, 0, 540, 540}},
        {{960, 540}, {0, 0, 960, 540}},
        {{3000, 500}, {0, 190, 960, 160}},
        {{0, 0}, {480, 270, 0, 0}},            // a file that is not an image
    };
    // Compares at the six decimals the scripts carry, as in height:480.000000, so a difference in
    // the last bits of a double does not fail a row. A division by zero in the empty row would
    // still show, as nan.
    const auto text = [](double v) { return QString::number(v, 'f', 6); };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const QRectF picture = MSPowerPointAppleScript::fittedPicture(c.image);
        EXPECT_EQ(text(picture.left()), text(c.picture.left()));
        EXPECT_EQ(text(picture.top()), text(c.picture.top()));
        EXPECT_EQ(text(picture.width()), text(c.picture.width()));
        EXPECT_EQ(text(picture.height()), text(c.picture.height()));
    }
}

// Qt writes every PNG with its resolution; this takes it out again.
void removePngChunk(const QString &path, const char *type)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test carries on with the file as it is.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    file.close();
    // The eight bytes of the PNG signature come before the first chunk and are kept.
    QByteArray result = png.left(8);
    // A chunk is a four-byte big-endian length, a four-byte type, the data and a four-byte
    // checksum. The length counts the data alone, so a pHYs chunk with 9 data bytes takes up 21.
    // The loop condition makes sure that length and type can be read. Each checksum covers its own
    // chunk only, so dropping a whole chunk leaves the others valid.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const qsizetype chunk = 12 + length;
        if (png.mid(at + 4, 4) != type)
            result += png.mid(at, chunk);
        at += chunk;
    }
    // Shows that a chunk was really taken out; otherwise the row without a resolution would be
    // testing an ordinary file.
    ASSERT_LT(result.size(), png.size());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The destructor closes the file and flushes it, so the shorter PNG is on disk when the caller
    // reads it.
    file.write(result);
}

// Points are pixels * 72 / dots per inch: 3000 by 1500 at 300 gives 720 by 360, and 2000 by 1000
// at 144 gives 1000 by 500. A file that states no resolution counts one point per pixel.
TEST(ImageSize, PointsFollowFromPixelsAndResolution)
{
    QTemporaryDir dir;
    const struct
    {
        const char *file;
        QSize pixels;
        int dotsPerInch;   // 0: the file states none
        QSizeF points;
    } cases[] = {
        {"retina.png", {2000, 1000}, 144, {1000, 500}},
        {"plain.png", {480, 270}, 72, {480, 270}},
        {"print.jpg", {3000, 1500}, 300, {720, 360}},
        {"unstated.png", {640, 480}, 0, {640, 480}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QImage image(c.pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (c.dotsPerInch) {
            // Qt stores whole dots per metre, so 144 dots per inch becomes 5669, which reads back
            // as 143.9926. Unrounded, 2000 pixels would then come to about 1000.05 points, so the
            // exact sizes in the table hold only if the size calculation rounds.
            image.setDotsPerMeterX(qRound(c.dotsPerInch / 0.0254));
            image.setDotsPerMeterY(qRound(c.dotsPerInch / 0.0254));
        }
        const QString path = dir.filePath(QLatin1String(c.file));
        // With no format given, Qt chooses it by the suffix, so the names in the table decide
        // between PNG and JPEG.
        ASSERT_TRUE(image.save(path));
        if (!c.dotsPerInch)
            removePngChunk(path, "pHYs");
        EXPECT_EQ(QRXAppleScriptSender::imageSizeInPoints(QUrl::fromLocalFile(path)), c.points);
    }
    // A default QSizeF is -1 by -1, which is invalid and differs from a size of 0 by 0.
    EXPECT_EQ(QRXAppleScriptSender::imageSizeInPoints(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")))),
              QSizeF());
    // A named pipe as the capture has no size, and is never opened (that would block).
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // If the pipe were opened for reading, the test would hang here instead of failing, as nothing
    // ever writes to it.
    EXPECT_EQ(QRXAppleScriptSender::imageSizeInPoints(QUrl::fromLocalFile(pipe)), QSizeF());
}

} // namespace
