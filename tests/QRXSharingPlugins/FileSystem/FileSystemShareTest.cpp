/*
 * The tests share a small fake capture through the FileSystem plugin and check the outcome, the
 * link left in the capture and the files on disk. A profile decides the name and the folder, a
 * handler from the output manager does the share, and a recording delegate receives the result.
 * Later tests cover the profile's own rules, the save panel, host documents that run their own
 * panel, and the host binary started as a process. The remembered save folder, the environment and
 * the current folder belong to the whole process, so tests that depend on them set or restore
 * them. A delegate keeps its events, so a test that shares again and wants a single outcome
 * installs a new one first.
 */
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingHostDocument.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/FileSystem/FileSystemProfile.h>
#include <QRXSharingPlugins/FileSystem/FileSystemShareHandler.h>

#include <tests/support/QRXReadOnlyFolder.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

using namespace qrx;
using qrx::test::QRXTestProgressDelegate;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

const QString kIdentifier = QStringLiteral("com.velmarine.shareplugin.FileSystem");
const QString kPreviousSaveFolder = QStringLiteral("kPreviousSaveFolder");

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing parent folders are created first. The ASSERT leaves just this helper, not the calling
// test. The bytes are flushed when the QFile is destroyed, so the file is complete once the helper
// returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class FileSystemShareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The remembered folder lives in the user defaults and would carry over from an earlier
        // test, so each test starts without one.
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(kPreviousSaveFolder);
        source = root.filePath(QStringLiteral("in/Screen Shot.png"));
        // The literal is 24 bytes long, the length passed, and repeating it 1000 times gives
        // 24,000 bytes, enough for a truncated copy to show up in a comparison.
        contents = QByteArray("\x89PNG fake capture bytes ", 24).repeated(1000);
        writeFile(source, contents);
        capture = std::make_shared<QRXSharingCaptureInfo>();
        capture->setFileURL(QUrl::fromLocalFile(source));
        delegate = std::make_shared<QRXTestProgressDelegate>();
    }

    // A null folder selects LastFolder, while a string that is empty but not null still selects
    // FixedFolder. The name option is a plain number, so tests can pass values outside the
    // enumeration.
    std::shared_ptr<FileSystemProfile> profile(qint32 fileNameOption, const QString &folder,
                                               const QString &fixedName = QStringLiteral("framix"))
    {
        auto p = std::make_shared<FileSystemProfile>();
        p->setFileNameOption(fileNameOption);
        // Without a folder the profile uses the last folder.
        p->setFolderOption(folder.isNull() ? FileSystemProfile::LastFolder : FileSystemProfile::FixedFolder);
        p->setFixedFolderPath(folder);
        p->setFixedFileName(fixedName);
        return p;
    }

    // Shares through a new handler from the output manager, as the host does.
    void share(const QRXProfilePtr &p)
    {
        // The handler is kept in the fixture, not in a local, so it lives on after share()
        // returns. Shares that open a panel finish later than this call. The ASSERT leaves share()
        // alone, so a missing handler shows up in the test as a missing outcome.
        handler = manager.shareHandlerFor(kIdentifier);
        ASSERT_TRUE(handler);
        handler->shareCapture(capture, delegate, p);
    }

    // Exactly one event must have arrived since the delegate was created. With none, a Progress
    // event stands in, so the caller's check for Succeeded, Failed or Cancelled fails cleanly
    // instead of reading past an empty list.
    QRXTestProgressDelegate::Event onlyOutcome() const
    {
        const auto events = delegate->events();
        EXPECT_EQ(events.size(), 1);
        return events.isEmpty() ? QRXTestProgressDelegate::Event{Kind::Progress, {}, {}, {}, {}} : events.first();
    }

    // Declared first, so it is destroyed last: the handler and the manager are gone before the
    // folder and its files are removed.
    QTemporaryDir root;
    QString source;
    QByteArray contents;
    // Both input and result: the file URL names the source, and the upload URL receives the link
    // to the saved file.
    QRXCaptureInfoPtr capture;
    std::shared_ptr<QRXTestProgressDelegate> delegate;
    QRXSharingOutputManager manager;
    QRXShareHandlerPtr handler;
};

TEST_F(FileSystemShareTest, AutomaticNamesTakeTheNextFreeNumber)
{
    // The plain name and number 1 are both taken, so the search must go past the first conflict
    // and stop at "Screen Shot (2).png", leaving the old files alone.
    const QString folder = root.filePath(QStringLiteral("out"));
    writeFile(folder + QStringLiteral("/Screen Shot.png"), "old");
    writeFile(folder + QStringLiteral("/Screen Shot (1).png"), "old one");
    share(profile(FileSystemProfile::AutomaticName, folder));

    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Succeeded);
    EXPECT_EQ(outcome.message->string(), QLatin1String("Capture saved"));
    const QString expected = folder + QStringLiteral("/Screen Shot (2).png");
    EXPECT_EQ(capture->uploadURL(), QUrl::fromLocalFile(expected));
    EXPECT_EQ(readAll(expected), contents);
    EXPECT_EQ(readAll(folder + QStringLiteral("/Screen Shot.png")), "old");
    // Two old files and the new one make 3. Hidden files are counted too, because the temporary
    // files of a copy begin with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary left
}

TEST_F(FileSystemShareTest, FixedNamesReplaceAFileButNeverAFolder)
{
    const QString folder = root.filePath(QStringLiteral("out"));
    writeFile(folder + QStringLiteral("/report.png"), "previous version");
    // The profile gives just the base name "report"; the extension comes from the capture, so the
    // file is "report.png".
    share(profile(FileSystemProfile::FixedName, folder, QStringLiteral("report")));
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_EQ(readAll(folder + QStringLiteral("/report.png")), contents);

    // A folder where the file would go stays, with what it holds.
    writeFile(folder + QStringLiteral("/keep.png/inside.txt"), "precious");
    // The first share's event is still in the old delegate, and onlyOutcome() would count two.
    delegate = std::make_shared<QRXTestProgressDelegate>();
    share(profile(FileSystemProfile::FixedName, folder, QStringLiteral("keep")));
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    // The refusal comes from a system call and not from profile validation, so the domain differs
    // from that of an invalid profile.
    EXPECT_EQ(outcome.error->domain(), QLatin1String("NSPOSIXErrorDomain"));
    EXPECT_FALSE(outcome.error->localizedFailureReason().isEmpty());
    EXPECT_EQ(readAll(folder + QStringLiteral("/keep.png/inside.txt")), "precious");
}

TEST_F(FileSystemShareTest, MissingFoldersAreCreatedWithTheirParents)
{
    const QString folder = root.filePath(QStringLiteral("a/b/c"));
    // None of a, b and c exists yet, so the share has to create the whole chain before it copies.
    share(profile(FileSystemProfile::AutomaticName, folder));
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_EQ(readAll(folder + QStringLiteral("/Screen Shot.png")), contents);
}

TEST_F(FileSystemShareTest, InvalidProfilesFailBeforeTouchingAnything)
{
    const QString folder = root.filePath(QStringLiteral("untouched"));
    // Each profile breaks one rule for names, folders or options. "../escape" is refused because
    // it holds a separator: joined to the folder, it would land beside it, as "escape.png" in the
    // root. An option of 7 selects no way to make a name.
    const std::shared_ptr<FileSystemProfile> cases[] = {
        profile(FileSystemProfile::FixedName, folder, QString()),
        profile(FileSystemProfile::FixedName, folder, QStringLiteral("../escape")),
        profile(FileSystemProfile::FixedName, folder, QStringLiteral("..")),
        profile(FileSystemProfile::AutomaticName, QString(QLatin1String(""))),
        profile(7, folder),   // an option from nowhere
    };
    for (const auto &p : cases) {
        delegate = std::make_shared<QRXTestProgressDelegate>();
        share(p);
        const auto outcome = onlyOutcome();
        ASSERT_EQ(outcome.kind, Kind::Failed);
        EXPECT_EQ(outcome.error->domain(), QLatin1String("FileSystem Plugin"));
        EXPECT_EQ(outcome.error->code(), -1);
        EXPECT_EQ(outcome.error->localizedDescription(), QLatin1String("Invalid Profile"));
        EXPECT_EQ(outcome.error->localizedFailureReason(), QLatin1String("Open Preferences > Sharing to fix this issue."));
    }
    // The folder was not even created, so validation has to come before the step that makes
    // missing folders. Neither did the name with a parent reference write outside it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("escape.png"))));
}

TEST_F(FileSystemShareTest, CopyFailuresReportTheSystemsReasonAndLeaveNothing)
{
    // A capture that is gone, and a folder that cannot exist (it would be inside a file).
    const QString folder = root.filePath(QStringLiteral("out"));
    // This path was never written, so the copy itself meets ENOENT, and the message must name the
    // missing capture.
    capture->setFileURL(QUrl::fromLocalFile(root.filePath(QStringLiteral("gone.png"))));
    share(profile(FileSystemProfile::AutomaticName, folder));
    auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->code(), ENOENT);
    EXPECT_TRUE(outcome.error->localizedDescription().contains(QLatin1String("gone.png")));

    capture->setFileURL(QUrl::fromLocalFile(source));
    delegate = std::make_shared<QRXTestProgressDelegate>();
    // The source is a regular file, so a folder below it cannot be made: the system answers
    // ENOTDIR. The capture is valid again at this point, which leaves the folder as the sole
    // cause.
    share(profile(FileSystemProfile::AutomaticName, source + QStringLiteral("/sub")));
    outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->code(), ENOTDIR);
    // Neither failure may leave a link, since a host would take it for a saved file.
    EXPECT_TRUE(capture->uploadURL().isEmpty());
}

// A folder that cannot be made is said to be so, with the system's cause: here a folder above it
// that is closed to writing (the permission), not the "no such file" of the copy that follows.
TEST_F(FileSystemShareTest, AFolderThatCannotBeMadeSaysWhy)
{
    const QString closed = root.filePath(QStringLiteral("closed"));
    if (!test::makeReadOnly(closed))
        GTEST_SKIP() << "cannot close a folder to writing here";
    share(profile(FileSystemProfile::AutomaticName, closed + QStringLiteral("/sub")));
    // Write permission is restored before the first assertion. A failing ASSERT would otherwise
    // leave the test early with the folder still closed, and the temporary root could not be
    // cleaned up fully.
    test::makeWritable(closed);
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_TRUE(outcome.error->code() == EACCES || outcome.error->code() == EPERM) << outcome.error->code();
    EXPECT_TRUE(outcome.error->localizedDescription().contains(QLatin1String("closed/sub")))
        << outcome.error->localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(closed + QStringLiteral("/sub")));
}

// Automatic names keep the capture's whole name, and numbers go where a file manager puts them:
// before the last extension, never before a leading dot or a lone trailing dot.
TEST_F(FileSystemShareTest, AutomaticNamesNumberTheWholeName)
{
    // The name is split at its last dot, unless that dot belongs to the dots that start the name.
    // "archive.tar.gz" becomes "archive.tar" plus ".gz" and gives "archive.tar (1).gz". ".hidden"
    // and "..twice" have no extension, so the number goes at the end, while ".config.json" has one
    // and gives ".config (1).json". In "trail." the final dot counts as the extension, which gives
    // "trail (1).".
    const struct
    {
        const char *capture;
        QStringList existing;
        const char *expected;
    } cases[] = {
        {"Screen Shot.png", {}, "Screen Shot.png"},
        {"Screen Shot.png", {QStringLiteral("Screen Shot.png")}, "Screen Shot (1).png"},
        {"archive.tar.gz", {QStringLiteral("archive.tar.gz")}, "archive.tar (1).gz"},
        {"notes", {QStringLiteral("notes")}, "notes (1)"},
        {".hidden", {}, ".hidden"},
        {".hidden", {QStringLiteral(".hidden")}, ".hidden (1)"},
        {".hidden", {QStringLiteral(".hidden"), QStringLiteral(".hidden (1)")}, ".hidden (2)"},
        {"..twice", {QStringLiteral("..twice")}, "..twice (1)"},
        {".config.json", {QStringLiteral(".config.json")}, ".config (1).json"},
        {"trail.", {}, "trail."},
        {"trail.", {QStringLiteral("trail.")}, "trail (1)."},
        {":colon.png", {}, ":colon.png"},   // a name, not a resource path
        {":colon.png", {QStringLiteral(":colon.png")}, ":colon (1).png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capture);
        // A new folder for each row keeps the files of one row from taking numbers in the next.
        QTemporaryDir folder;
        const QString in = folder.path() + QLatin1Char('/');   // QTemporaryDir::filePath refuses ":name"
        for (const QString &name : c.existing)
            writeFile(in + name, "old");
        const QString capturePath = root.filePath(QStringLiteral("named/")) + QLatin1String(c.capture);
        writeFile(capturePath, contents);
        capture->setFileURL(QUrl::fromLocalFile(capturePath));
        delegate = std::make_shared<QRXTestProgressDelegate>();
        share(profile(FileSystemProfile::AutomaticName, folder.path()));
        ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
        const QString expected = in + QLatin1String(c.expected);
        EXPECT_EQ(capture->uploadURL(), QUrl::fromLocalFile(expected));
        EXPECT_EQ(readAll(expected), contents);
        // The files that were there plus the new one: nothing replaced, and no temporary file left
        // behind.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), c.existing.size() + 1);
    }
}

// Any name the file system takes is saved: the temporary file of the copy is short, whatever the
// final name's length.
TEST_F(FileSystemShareTest, TheLongestLegalNameIsSaved)
{
    const QString folder = root.filePath(QStringLiteral("long"));
    // Each name takes exactly 255 bytes in a different way: 251 + 4 with an extension, 127
    // characters of two bytes plus a dot, and 255 with no dot at all.
    for (const QString &name : {QString(251, QLatin1Char('n')) + QStringLiteral(".png"),
                                QString(127, QChar(0x00E9)) + QStringLiteral("."),   // 255 bytes of UTF-8
                                QString(255, QLatin1Char('f'))}) {
        // The limit applies to the encoded bytes, not to characters: the second name has 128
        // characters and still fills it.
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        const QString capturePath = root.filePath(QStringLiteral("in/")) + name;
        writeFile(capturePath, contents);
        capture->setFileURL(QUrl::fromLocalFile(capturePath));
        // The automatic name is saved first, while the folder has no such file, so no number is
        // needed. The fixed name then replaces that file. In the opposite order the automatic
        // share would find the name taken and save a second, numbered file.
        for (const qint32 option : {FileSystemProfile::AutomaticName, FileSystemProfile::FixedName}) {
            delegate = std::make_shared<QRXTestProgressDelegate>();
            share(profile(option, folder, QFileInfo(name).completeBaseName()));
            const auto outcome = onlyOutcome();
            ASSERT_EQ(outcome.kind, Kind::Succeeded) << outcome.error.value_or(QRXError()).localizedFailureReason().toStdString();
            EXPECT_EQ(readAll(capture->uploadURL().toLocalFile()), contents);
            // The fixed name was passed without its extension, so 255 bytes here also prove that
            // the extension was put back, including the bare final dot of the second name.
            EXPECT_EQ(QFile::encodeName(capture->uploadURL().fileName()).size(), 255);
        }
    }
    // Two shares for each of three names leave 3 files, because the second share replaces the
    // first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary left
}

// A name that already takes the whole limit is shared again: the numbered name is shortened at the
// end of its base name, on a character boundary, the extension kept, so that it fits. Numbers the
// folder already holds are passed over, gaps are filled.
TEST_F(FileSystemShareTest, NumberedNamesFitTheFoldersNameLimit)
{
    const QString accent(QChar(0x00E9));              // two bytes of UTF-8
    const QString combined = QStringLiteral("e\u0301");   // one character of two code points, three bytes
    // With " (1)" and ".png" taking 4 bytes each, 247 bytes remain for the base name. That is 247
    // letters n, or 123 two-byte characters (246 bytes), since half a character cannot be kept.
    // The combined character takes 3 bytes, so 82 of them fit (246 bytes). The one byte left over
    // would hold a plain "e" without its accent, so that is dropped as well. Without an extension,
    // 251 bytes remain.
    const struct
    {
        // A short label for the trace; the names themselves are too long to read in a failure
        // message.
        const char *name;
        QString capture;
        QStringList existing;
        QString expected;
    } cases[] = {
        {"ascii", QString(251, QLatin1Char('n')) + QStringLiteral(".png"), {},
         QString(247, QLatin1Char('n')) + QStringLiteral(" (1).png")},
        {"twoByteCharacters", accent.repeated(125) + QStringLiteral(".png"), {},
         accent.repeated(123) + QStringLiteral(" (1).png")},
        {"combiningCharacters", combined.repeated(83) + QStringLiteral(".png"), {},
         combined.repeated(82) + QStringLiteral(" (1).png")},
        {"noExtension", QString(255, QLatin1Char('f')), {}, QString(251, QLatin1Char('f')) + QStringLiteral(" (1)")},
        {"nextNumberTaken", QString(251, QLatin1Char('t')) + QStringLiteral(".png"),
         {QString(247, QLatin1Char('t')) + QStringLiteral(" (1).png")}, QString(247, QLatin1Char('t')) + QStringLiteral(" (2).png")},
        {"gapFilled", QStringLiteral("gap.png"), {QStringLiteral("gap (1).png"), QStringLiteral("gap (3).png")},
         QStringLiteral("gap (2).png")},
        {"manyTaken", QStringLiteral("many.png"),
         [] {
             QStringList names;
             // Numbers 1 to 120 are taken, so the search must carry on through one, two and three
             // digits and arrive at 121.
             for (int n = 1; n <= 120; ++n)
                 names.append(QStringLiteral("many (%1).png").arg(n));
             return names;
         }(),
         QStringLiteral("many (121).png")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString in = folder.path() + QLatin1Char('/');
        writeFile(in + c.capture, "old");   // the name itself is taken
        for (const QString &name : c.existing)
            writeFile(in + name, "old");
        const QString capturePath = root.filePath(QStringLiteral("named/")) + c.capture;
        writeFile(capturePath, contents);
        capture->setFileURL(QUrl::fromLocalFile(capturePath));
        delegate = std::make_shared<QRXTestProgressDelegate>();
        share(profile(FileSystemProfile::AutomaticName, folder.path()));
        const auto outcome = onlyOutcome();
        ASSERT_EQ(outcome.kind, Kind::Succeeded) << outcome.error.value_or(QRXError()).localizedFailureReason().toStdString();
        EXPECT_EQ(capture->uploadURL(), QUrl::fromLocalFile(in + c.expected));
        // Checks the table itself: an expected name over the limit could never be created.
        EXPECT_LE(QFile::encodeName(c.expected).size(), 255);
        EXPECT_EQ(readAll(in + c.expected), contents);
        // The files listed in the row, the file that holds the plain name, and the new one. For
        // "manyTaken" that is 120 + 2 = 122.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), c.existing.size() + 2);
    }
}

// Folders as the user writes them: "~" is the home folder, a relative folder is taken from the
// current folder, and the link is an absolute file URL either way.
TEST_F(FileSystemShareTest, HomeAndRelativeFoldersGiveAbsoluteLinks)
{
    // HOME and the current folder belong to the whole process, so both are saved here and put back
    // at the end for the tests that follow.
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedCurrent = QDir::currentPath();
    const QString home = root.filePath(QStringLiteral("home"));
    const QString current = root.filePath(QStringLiteral("current"));
    QDir().mkpath(home);
    QDir().mkpath(current);
    // Both changes come before the first share, because "~" is resolved against HOME and a
    // relative folder against the current folder.
    qputenv("HOME", QFile::encodeName(home));
    QDir::setCurrent(current);
    // "~" is expanded when it stands alone or before a slash. "~user" is therefore an ordinary
    // relative name and ends up below the current folder. "./dot/../plain" is reduced to "plain"
    // although no folder "dot" exists.
    const struct
    {
        const char *folder;
        QString expectedFolder;
    } cases[] = {
        {"~", home},
        {"~/Captures/today", home + QStringLiteral("/Captures/today")},
        {"rel/dir", current + QStringLiteral("/rel/dir")},
        {"./dot/../plain", current + QStringLiteral("/plain")},
        {"~user", current + QStringLiteral("/~user")},   // another user's home is not guessed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        delegate = std::make_shared<QRXTestProgressDelegate>();
        share(profile(FileSystemProfile::AutomaticName, QLatin1String(c.folder)));
        ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
        const QString expected = c.expectedFolder + QStringLiteral("/Screen Shot.png");
        EXPECT_EQ(capture->uploadURL(), QUrl::fromLocalFile(expected));
        // Three slashes mean an empty host followed by an absolute path, so a relative folder has
        // not leaked into the link.
        EXPECT_TRUE(capture->uploadURL().toString().startsWith(QLatin1String("file:///")));
        EXPECT_EQ(readAll(expected), contents);
        QFile::remove(expected);
    }
    EXPECT_FALSE(QFileInfo::exists(current + QStringLiteral("/~")));
    // Read from a dictionary (the command line's settings), the folder is resolved at once.
    const auto stored = FileSystemProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("folderOption"), 1}, {QStringLiteral("fixedFolderPath"), QStringLiteral("rel")}});
    EXPECT_EQ(stored->fixedFolderPath(), current + QStringLiteral("/rel"));
    // Restored only after the stored profile has been checked, because "rel" was resolved against
    // the test's current folder.
    QDir::setCurrent(savedCurrent);
    qputenv("HOME", savedHome);
}

// A capture that is not a regular file is refused at once, before anything is written.
TEST_F(FileSystemShareTest, ANamedPipeCaptureIsRefusedAtOnce)
{
    const QString pipe = root.filePath(QStringLiteral("in/pipe.png"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does so here. The capture's file type therefore has to be checked before an ordinary open,
    // or the share would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    capture->setFileURL(QUrl::fromLocalFile(pipe));
    const QString folder = root.filePath(QStringLiteral("out"));
    share(profile(FileSystemProfile::AutomaticName, folder));
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->domain(), QLatin1String("NSPOSIXErrorDomain"));
    EXPECT_TRUE(outcome.error->localizedDescription().contains(QLatin1String("pipe.png")));
    EXPECT_EQ(outcome.error->localizedFailureReason(), QLatin1String("It is a named pipe, not a regular file."));
    // Holds whether the folder is missing or merely empty, because listing a folder that does not
    // exist also gives an empty list.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The temporary file of a copy that was killed is swept up by the next copy into that folder; one
// that a running copy holds, and files that only look similar, stay.
TEST_F(FileSystemShareTest, ACopyRemovesTheTemporaryFilesOfKilledCopies)
{
    const QString folder = root.filePath(QStringLiteral("out"));
    // The abandoned file, the held file and the pipe share the prefix and have six letters or
    // digits after it. The lookalike has the prefix too, but "not-ours" is longer and contains a
    // hyphen. The pipe has a fitting name but is not a regular file, so it must stay and must not
    // block the sweep.
    const QString abandoned = folder + QStringLiteral("/.qrx-copy-AbC123");
    const QString held = folder + QStringLiteral("/.qrx-copy-HeLd42");
    const QString lookalike = folder + QStringLiteral("/.qrx-copy-not-ours");
    const QString pipe = folder + QStringLiteral("/.qrx-copy-PiPe00");
    writeFile(abandoned, "half a capture");
    writeFile(held, "a copy in progress");
    writeFile(lookalike, "somebody's file");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A running copy: its own open of the file, locked.
    QFile running(held);
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    // A flock lock belongs to one open of the file, so it also conflicts with another open in this
    // same process, and the test can play the part of a second copy. Reading the file later
    // through its own QFile does not release it. LOCK_NB makes the test fail instead of waiting if
    // the lock cannot be had.
    ASSERT_EQ(::flock(running.handle(), LOCK_EX | LOCK_NB), 0);

    share(profile(FileSystemProfile::AutomaticName, folder));
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_EQ(readAll(held), "a copy in progress");
    EXPECT_EQ(readAll(lookalike), "somebody's file");
    EXPECT_TRUE(QFileInfo(pipe).exists());
    EXPECT_EQ(readAll(folder + QStringLiteral("/Screen Shot.png")), contents);
    // Once the copy holding it is gone, its file goes with the next copy.
    running.close();
    // Closing the file above released its lock, and nothing else marks the file as in use, so this
    // second share may remove it.
    delegate = std::make_shared<QRXTestProgressDelegate>();
    share(profile(FileSystemProfile::AutomaticName, folder));
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_FALSE(QFileInfo::exists(held));
}

// ---- the profile -----------------------------------------------------------------------------

TEST(FileSystemProfile, ValidityTable)
{
    // A fixed name is checked when the name option is 2, and a fixed folder when the folder option
    // is 1; otherwise those fields may hold anything. A name may not be empty, contain a slash or
    // be "..", but "two..dots" is fine because the dots are just part of it. Unknown options such
    // as 5 and 9 pass here and are left for the share to refuse.
    const struct
    {
        qint32 fileNameOption;
        qint32 folderOption;
        const char *fixedFileName;
        const char *fixedFolderPath;
        bool valid;
    } cases[] = {
        {0, 0, "", "", true},   // the last folder falls back to the default folder
        {1, 0, "framix", "", true},
        {2, 0, "", "/tmp", false},
        {2, 0, "name", "", true},
        {2, 1, "name", "/tmp", true},
        {2, 1, "a/b", "/tmp", false},
        {2, 1, "..", "/tmp", false},
        {2, 1, "two..dots", "/tmp", true},
        {1, 1, "", "", false},
        {1, 1, "", "/tmp", true},
        {1, 5, "", "", true},   // no folder at all, but valid: the share then fails
        {9, 1, "", "/tmp", true},
    };
    for (const auto &c : cases) {
        FileSystemProfile p(QVariantMap{{QStringLiteral("fileNameOption"), qint64(c.fileNameOption)},
                                        {QStringLiteral("folderOption"), qint64(c.folderOption)},
                                        {QStringLiteral("fixedFileName"), QString::fromUtf8(c.fixedFileName)},
                                        {QStringLiteral("fixedFolderPath"), QString::fromUtf8(c.fixedFolderPath)}});
        EXPECT_EQ(p.isValid(), c.valid) << c.fileNameOption << ' ' << c.folderOption << " '" << c.fixedFileName
                                        << "' '" << c.fixedFolderPath << "'";
    }
}

TEST(FileSystemProfile, AnEmptyDictionaryGetsDefaultsWrittenBackOnSerialising)
{
    // The sandbox variable switches the default folder from Documents to Pictures, so both
    // defaults are checked in one process by setting and clearing it before each profile is read.
    for (const bool sandboxed : {false, true}) {
        if (sandboxed)
            qputenv("APP_SANDBOX_CONTAINER_ID", "com.example.host");
        else
            qunsetenv("APP_SANDBOX_CONTAINER_ID");
        const QString expectedFolder = QFileInfo(QStandardPaths::writableLocation(
                                                     sandboxed ? QStandardPaths::PicturesLocation
                                                               : QStandardPaths::DocumentsLocation))
                                           .absoluteFilePath();
        const auto p = FileSystemProfile::profileWithDictionary(QVariantMap{});
        EXPECT_EQ(p->fileNameOption(), 0);
        EXPECT_EQ(p->folderOption(), 0);
        // The name is still empty after reading, and the profile is valid all the same because
        // option 0 does not use it. The default name appears with the serialising below, so these
        // checks have to come first.
        EXPECT_TRUE(p->fixedFileName().isEmpty());
        EXPECT_TRUE(p->isValid());
        // Serialising is not a pure read: it fills the missing name and folder in the profile as
        // well as in the dictionary.
        const QVariantMap written = p->serializeToDictionary();
        EXPECT_EQ(written.value(QStringLiteral("fixedFileName")).toString(), QLatin1String("framix"));
        const QString folder = written.value(QStringLiteral("fixedFolderPath")).toString();
        // The folder may come back with its symbolic links resolved, so both spellings are
        // accepted.
        EXPECT_TRUE(folder == expectedFolder || folder == QFileInfo(expectedFolder).canonicalFilePath())
            << qPrintable(folder);
        EXPECT_EQ(p->fixedFolderPath(), folder);   // the profile itself changed
        EXPECT_EQ(written.size(), 4);
        // Reading the written dictionary and writing it again changes nothing, so the defaults are
        // filled in once and then stay as they are.
        EXPECT_EQ(FileSystemProfile::profileWithDictionary(written)->serializeToDictionary(), written);
    }
    // Cleared so that later tests in this process get the default folder of an unsandboxed host.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
}

// ---- asking for a name ---------------------------------------------------------------------------

// Types the name into the panel's name field, as a user does, and presses Save.
void typeNameAndSave(QFileDialog *panel, const QString &path)
{
    // This is the object name of the name field inside Qt's own widget-based dialog. A panel drawn
    // by the platform would have no such child, and the check below reports that.
    auto *nameField = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // The full path is typed, so the file goes to that folder whatever folder the panel is
    // showing.
    nameField->setText(path);
    static_cast<QDialog *>(panel)->accept();   // as the Save button does
}

// The share returns before its panel appears, so the top-level widgets are searched repeatedly for
// a visible one with the plugin's object name. If none appears in time the result is null, which
// callers check before they use it.
QFileDialog *shownSavePanel()
{
    QFileDialog *found = nullptr;
    test::waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("FileSystemSavePanel") && widget->isVisible())
                found = qobject_cast<QFileDialog *>(widget);
        }
        return found != nullptr;
    });
    return found;
}

TEST_F(FileSystemShareTest, TheSavePanelSavesWhereTheUserChoseAndRemembersTheFolder)
{
    const QString startFolder = root.filePath(QStringLiteral("last"));
    QDir().mkpath(startFolder);
    // Must be stored before the share starts, because the panel opens in the remembered folder.
    QRXUserDefaults::standardUserDefaults().setObject(startFolder, kPreviousSaveFolder);
    share(profile(FileSystemProfile::AskForName, QString()));
    EXPECT_TRUE(delegate->events().isEmpty());   // the call returns at once

    QFileDialog *panel = shownSavePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(startFolder).canonicalPath());
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    const QString chosen = root.filePath(QStringLiteral("chosen/My Capture.png"));
    // The target folder is made by the test and differs from the start folder, so the last check
    // can tell a newly remembered folder from the old one.
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    typeNameAndSave(panel, chosen);

    // Here the outcome comes after accept() has been called on the panel, so the test waits for it
    // before reading events.
    ASSERT_TRUE(delegate->waitForOutcome());
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Succeeded);
    EXPECT_EQ(readAll(chosen), contents);
    EXPECT_EQ(capture->uploadURL(), QUrl::fromLocalFile(chosen));
    // What is remembered is the folder of the chosen file, not the file itself, and not the folder
    // where the panel opened.
    EXPECT_EQ(QRXUserDefaults::standardUserDefaults().stringForKey(kPreviousSaveFolder), QFileInfo(chosen).absolutePath());
}

TEST_F(FileSystemShareTest, CancellingTheSavePanelWritesNothing)
{
    // A known value is stored first, so the last check can show that cancelling leaves the
    // remembered folder as it was.
    QRXUserDefaults::standardUserDefaults().setObject(root.path(), kPreviousSaveFolder);
    share(profile(FileSystemProfile::AskForName, QString()));
    QFileDialog *panel = shownSavePanel();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    ASSERT_TRUE(delegate->waitForOutcome());
    EXPECT_EQ(onlyOutcome().kind, Kind::Cancelled);
    EXPECT_EQ(QRXUserDefaults::standardUserDefaults().stringForKey(kPreviousSaveFolder), root.path());
}

TEST_F(FileSystemShareTest, TheSavePanelNeverReplacesAnExistingFile)
{
    const QString chosen = root.filePath(QStringLiteral("taken.png"));
    // The same situation under the FixedName option replaces the file; a name chosen in the panel
    // fails with EEXIST instead and leaves the old content in place.
    writeFile(chosen, "already here");
    share(profile(FileSystemProfile::AskForName, QString()));
    QFileDialog *panel = shownSavePanel();
    ASSERT_NE(panel, nullptr);
    typeNameAndSave(panel, chosen);
    ASSERT_TRUE(delegate->waitForOutcome());
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->code(), EEXIST);
    EXPECT_EQ(readAll(chosen), "already here");
}

// A host document whose save panel the test closes.
class FakeDocument : public QRXSharingHostDocument
{
    QRX_OBJECT(FakeDocument)

public:
    // The completion is kept and not called, so the panel counts as open until the test calls
    // pending with true for saved or false for cancelled.
    void runSaveToPanel(std::function<void(bool)> completion) override { pending = std::move(completion); }
    QUrl saveDialogSavePanelURL() const override { return QUrl::fromLocalFile(QStringLiteral("/saved/by/document.framix")); }
    // Empty until the panel has been asked for, which lets a test wait on it as the sign that the
    // share got that far.
    std::function<void(bool)> pending;
};
QRX_DEFINE_CLASS(FakeDocument)

class FakeVideoDocument : public FakeDocument, public QRXSharingVideoSaveDocument
{
    QRX_OBJECT(FakeVideoDocument)

public:
    bool shouldAutoPlay() const override { return true; }
    // Differs from the URL inherited from FakeDocument, so a test can tell which of the two the
    // share used.
    QUrl videoSaveControllerSavePanelURL() const override { return QUrl::fromLocalFile(QStringLiteral("/saved/video.mp4")); }
};
QRX_DEFINE_CLASS(FakeVideoDocument)

TEST_F(FileSystemShareTest, AHostDocumentRunsItsOwnSavePanel)
{
    for (const bool saved : {false, true}) {
        auto document = std::make_shared<FakeDocument>();
        capture->setDocument(document);
        // Cleared for each round, so an empty link after cancelling and a filled one after saving
        // both come from the round being tested.
        capture->setUploadURL(QUrl());
        delegate = std::make_shared<QRXTestProgressDelegate>();
        share(profile(FileSystemProfile::AskForName, QString()));
        ASSERT_TRUE(test::waitUntil([&] { return bool(document->pending); }));
        EXPECT_TRUE(delegate->events().isEmpty());
        // The outcome is read straight after this call without waiting, so the completion must
        // report before it returns.
        document->pending(saved);
        document->pending(saved);   // a second close is not a second outcome
        const auto outcome = onlyOutcome();
        EXPECT_EQ(outcome.kind, saved ? Kind::Succeeded : Kind::Cancelled);
        // The link is the one the document gives. No such file exists, so the plugin must take the
        // URL as it is and not try to copy or check anything.
        EXPECT_EQ(capture->uploadURL(), saved ? document->saveDialogSavePanelURL() : QUrl());
    }
}

TEST_F(FileSystemShareTest, AVideoDocumentReportsOnceAsSoonAsItsPanelRuns)
{
    auto document = std::make_shared<FakeVideoDocument>();
    capture->setDocument(document);
    share(profile(FileSystemProfile::AskForName, QString()));
    // The outcome arrives although the test has not called pending yet: for a video document,
    // success does not depend on how the panel closes.
    ASSERT_TRUE(delegate->waitForOutcome());
    EXPECT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_EQ(capture->uploadURL(), document->videoSaveControllerSavePanelURL());
    ASSERT_TRUE(document->pending);
    // Closing the panel afterwards must neither add a second event nor replace the video link with
    // the URL of the ordinary save dialog.
    document->pending(true);
    EXPECT_EQ(delegate->events().size(), 1);
    EXPECT_EQ(capture->uploadURL(), document->videoSaveControllerSavePanelURL());
}

// ---- the host binary, end to end --------------------------------------------------------------

TEST_F(FileSystemShareTest, TheHostSharesIntoAFolderAndPrintsTheLink)
{
    const QString folder = root.filePath(QStringLiteral("host out"));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These three variables send the host's settings, profiles and history into the temporary
    // root, so the run does not mix with those of the user. The same environment serves the later
    // starts, which is how they find the history and the stored profile.
    environment.insert(QStringLiteral("QRX_USER_DEFAULTS"), root.filePath(QStringLiteral("host-defaults.plist")));
    environment.insert(QStringLiteral("QRX_PROFILES_DIR"), root.filePath(QStringLiteral("profiles")));
    environment.insert(QStringLiteral("QRX_HISTORY_DIR"), root.filePath(QStringLiteral("history")));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"),
               {QStringLiteral("share"), source, QStringLiteral("--output"), QStringLiteral("FileSystem"),
                QStringLiteral("--set"), QStringLiteral("fileNameOption=1"), QStringLiteral("--set"),
                QStringLiteral("folderOption=1"), QStringLiteral("--set"), QStringLiteral("fixedFolderPath=") + folder});
    // The same QProcess is started again further down, which works only once the previous run has
    // ended.
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // The whole standard output is taken as the link, so any other text printed there would break
    // this comparison.
    const QString link = QString::fromUtf8(host.readAllStandardOutput()).trimmed();
    const QString expected = folder + QStringLiteral("/Screen Shot.png");
    EXPECT_EQ(QUrl(link), QUrl::fromLocalFile(expected));
    EXPECT_EQ(readAll(expected), contents);

    // The share is in the history, with its destination and link.
    host.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"), {QStringLiteral("history")});
    ASSERT_TRUE(host.waitForFinished(30000));
    // One history entry is a line of tab-separated fields. With a single share in this new history
    // there are exactly three, the destination second and the link third.
    const QStringList fields = QString::fromUtf8(host.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields.at(1), QLatin1String("File"));
    EXPECT_EQ(QUrl(fields.at(2)), QUrl::fromLocalFile(expected));

    // A stored profile works the same, and a failure says why with a non-zero status.
    host.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"),
               {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("com.velmarine.shareplugin.FileSystem"),
                QStringLiteral("--set"), QStringLiteral("fileNameOption=2"), QStringLiteral("--set"),
                QStringLiteral("fixedFileName=../evil"), QStringLiteral("--set"), QStringLiteral("folderOption=1"),
                QStringLiteral("--set"), QStringLiteral("fixedFolderPath=") + folder});
    ASSERT_TRUE(host.waitForFinished(30000));
    // Adding succeeds although "../evil" is not a usable name: the profile is stored as given, and
    // its validity is tested when something is shared with it.
    ASSERT_EQ(host.exitCode(), 0);
    const QString guid = QString::fromUtf8(host.readAllStandardOutput()).trimmed();
    // A GUID without braces has 32 hexadecimal digits and 4 hyphens, 36 characters. The check
    // ensures that the output is the bare identifier, which the next command passes on.
    EXPECT_EQ(guid.size(), 36);
    host.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"),
               {QStringLiteral("share"), source, QStringLiteral("--profile"), guid});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_TRUE(host.readAllStandardError().contains("Invalid Profile"));
}

// Through the host: a 255-byte name is saved, a named pipe is refused at once, and a relative folder
// stored with "profiles add" means the folder it was given in, wherever the share runs later.
TEST_F(FileSystemShareTest, TheHostSavesLongNamesRefusesPipesAndKeepsRelativeFolders)
{
    const QString qrxshare = QStringLiteral(QRX_BINARY_DIR "/host/qrxshare");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QRX_USER_DEFAULTS"), root.filePath(QStringLiteral("host-defaults.plist")));
    environment.insert(QStringLiteral("QRX_PROFILES_DIR"), root.filePath(QStringLiteral("profiles")));
    environment.insert(QStringLiteral("QRX_HISTORY_DIR"), root.filePath(QStringLiteral("history")));
    // Each call starts a new process and returns it once it has finished, so the caller can still
    // read its exit code and output. The time limit turns a host that hangs, for example on the
    // pipe, into a failure. Without a folder argument the process runs in the temporary root.
    const auto run = [&](const QStringList &arguments, const QString &workingDirectory = QString()) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(workingDirectory.isEmpty() ? root.path() : workingDirectory);
        process->start(qrxshare, arguments);
        EXPECT_TRUE(process->waitForFinished(10000)) << "qrxshare " << arguments.join(QLatin1Char(' ')).toStdString();
        return process;
    };
    const QString made = root.filePath(QStringLiteral("made here"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(made);
    QDir().mkpath(elsewhere);
    // The profile is added while the host runs in "made here", so "rel/out" has to be resolved
    // against that folder when it is stored.
    auto add = run({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
                    QStringLiteral("fileNameOption=1"), QStringLiteral("--set"), QStringLiteral("folderOption=1"),
                    QStringLiteral("--set"), QStringLiteral("fixedFolderPath=rel/out")},
                   made);
    ASSERT_EQ(add->exitCode(), 0) << add->readAllStandardError().toStdString();
    const QString guid = QString::fromUtf8(add->readAllStandardOutput()).trimmed();

    const QString longName = QString(251, QLatin1Char('L')) + QStringLiteral(".png");
    const QString longCapture = root.filePath(QStringLiteral("in/")) + longName;
    writeFile(longCapture, contents);
    // The share runs in another folder. Had the profile kept the bare relative path, the file
    // would land below "elsewhere" and the expected path would not exist.
    auto shared = run({QStringLiteral("share"), longCapture, QStringLiteral("--profile"), guid}, elsewhere);
    EXPECT_EQ(shared->exitCode(), 0) << shared->readAllStandardError().toStdString();
    const QString expected = made + QStringLiteral("/rel/out/") + longName;
    EXPECT_EQ(QUrl(QString::fromUtf8(shared->readAllStandardOutput()).trimmed()), QUrl::fromLocalFile(expected));
    EXPECT_EQ(readAll(expected), contents);

    const QString pipe = root.filePath(QStringLiteral("in/pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The profile is the same one that has just worked, so the exit code of 1 can only come from
    // the capture being a pipe.
    auto refused = run({QStringLiteral("share"), pipe, QStringLiteral("--profile"), guid}, elsewhere);
    EXPECT_EQ(refused->exitCode(), 1);
    EXPECT_TRUE(refused->readAllStandardError().contains("It is a named pipe, not a regular file."));
}

} // namespace
