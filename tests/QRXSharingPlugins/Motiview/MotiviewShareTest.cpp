// The video-editor output against the fake workspace (which records the import URLs it is asked to
// open), a recording script runner, and real copies into the Movies and Pictures folders of a
// private home.

#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/Platform/QRXScriptRunner.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Motiview/CopyFileOperation.h>
#include <QRXSharingPlugins/Motiview/MotiviewProfile.h>
#include <QRXSharingPlugins/Motiview/MotiviewShareHandler.h>

#include <tests/support/QRXDesktopFolders.h>
#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXDesktopFolders;
using qrx::test::QRXFakeWorkspace;
using qrx::test::QRXTestProgressDelegate;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// The private home of this process, with its own user-dirs settings (none: Videos and Pictures).
class PrivateUserFolders : public QRXDesktopFolders
{
public:
    // The base set-up runs first because the config path is built from root(). The config folder
    // is left empty, so Qt finds no user-dirs.dirs in it and falls back to the Videos and Pictures
    // folders under the home directory, whatever the real user has configured.
    void SetUp() override
    {
        QRXDesktopFolders::SetUp();
        const QString config = root() + QStringLiteral("/config");
        ASSERT_TRUE(QDir().mkpath(config));
        // Environment values are bytes, so the path goes through encodeName(), the same encoding
        // Qt uses for file names.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
};
// Registration happens during static initialisation, so the folders are in place before the first
// test runs. GoogleTest takes ownership of the environment and deletes it, so the pointer must not
// be deleted here. It exists to give the call an initialiser to run in.
[[maybe_unused]] const auto *const g_folders = testing::AddGlobalTestEnvironment(new PrivateUserFolders);

// The identifier picks the handler out of the output manager. The domain below it is what the
// failure checks expect in each error, so both must match the plugin's own strings exactly.
const QString kIdentifier = QStringLiteral("com.velmarine.shareplugin.Motiview");
const QString kDomain = QStringLiteral("com.velmarine.MotiviewPlugin");

// Takes the place of the process's shared script runner. It executes nothing: it keeps each
// script's text and returns the answer given at construction, so a test decides in advance whether
// the script succeeds or fails.
class RecordingRunner : public QRXScriptRunner
{
public:
    explicit RecordingRunner(QRXScriptResult answer) : m_answer(std::move(answer)) {}
    QRXScriptResult run(const QString &source) override
    {
        sources << source;
        return m_answer;
    }
    QStringList sources;

private:
    QRXScriptResult m_answer;
};

// Creates missing parent folders and replaces an existing file. It returns void because
// ASSERT_TRUE needs that. A failed open records a fatal failure and leaves this helper, but the
// calling test carries on. The bytes are flushed when the QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing copy shows up as a mismatch against
// the non-empty bytes a test expects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MotiviewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_apps.isValid());
        // The private home is shared by every test in the process, so copies left by one test
        // would change the names in the next: with an old clip.mp4 still present, a new copy would
        // become clip_1.mp4. Removing the folders also lets tests check that a share did not
        // create them.
        for (const auto location : {QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation})
            QDir(QStandardPaths::standardLocations(location).value(0)).removeRecursively();
        delegate = std::make_shared<QRXTestProgressDelegate>();
        profile = MotiviewProfile::defaultProfile();
    }

    // Both settings are process-wide statics, not state of this fixture. Without the reset, a test
    // that sets an older system version or a recording runner would push later tests onto the
    // script path.
    void TearDown() override
    {
        MotiviewShareHandler::setSystemVersion(std::nullopt);
        QRXScriptRunner::setShared(nullptr);
    }

    // An editor's desktop entry declaring the version (none for a null one) and media types.
    QUrl desktopEditor(const QString &name, const char *version, const char *mimeTypes = "video/mp4;image/png;")
    {
        QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\nMimeType="
                          + mimeTypes + "\n";
        // A null version leaves the key out, while an empty string writes the key with no value.
        // The version test covers both forms.
        if (version)
            text += QByteArray("X-Velmarine-Version=") + version + "\n";
        // The file is named after the editor, so a second call with the same name overwrites the
        // first entry. The version test uses this to give one editor a different version in each
        // row.
        const QString path = m_apps.filePath(name + QStringLiteral(".desktop"));
        writeFile(path, text);
        return QUrl::fromLocalFile(path);
    }

    // An editor's application bundle with the version in its Info.plist.
    QUrl bundleEditor(const QString &name, const QString &version)
    {
        const QString path = m_apps.filePath(name + QStringLiteral(".app"));
        QDir().mkpath(path + QStringLiteral("/Contents"));
        const QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), version},
                               {QStringLiteral("CFBundleDocumentTypes"), QVariantList()}};
        EXPECT_FALSE(QRXPropertyList::writeFile(path + QStringLiteral("/Contents/Info.plist"), info,
                                                QRXPropertyList::Format::XML));
        return QUrl::fromLocalFile(path);
    }

    // Builds a capture whose URL points into the temporary folder, below captures/, so the source
    // stays apart from the Movies and Pictures folders it is copied to.
    QRXCaptureInfoPtr capture(const QString &name, const QByteArray &bytes = "capture bytes")
    {
        auto info = std::make_shared<QRXSharingCaptureInfo>();
        const QString path = m_apps.filePath(QStringLiteral("captures/") + name);
        // A null array differs from an empty one here: QByteArray() writes no file and gives a
        // capture whose source is missing, while "" would create an empty file.
        if (!bytes.isNull())
            writeFile(path, bytes);
        info->setFileURL(QUrl::fromLocalFile(path));
        return info;
    }

    // Asks the output manager by identifier instead of constructing the handler directly, so the
    // plugin's registration is exercised as well. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value. A wrong type therefore yields a null pointer after
    // the failure is recorded.
    std::shared_ptr<MotiviewShareHandler> handler()
    {
        const QRXShareHandlerPtr made = manager.shareHandlerFor(kIdentifier);
        auto motiview = std::dynamic_pointer_cast<MotiviewShareHandler>(made);
        EXPECT_TRUE(motiview);
        return motiview;
    }

    // Reads the delegate without waiting, so the share must have reported by the time
    // shareCapture() or shareCaptures() returns. More than one event fails the check. With no
    // event, a Progress placeholder is returned, which matches neither outcome the tests look for
    // and avoids calling first() on an empty list.
    QRXTestProgressDelegate::Event onlyOutcome() const
    {
        const auto events = delegate->events();
        EXPECT_EQ(events.size(), 1);
        return events.isEmpty() ? QRXTestProgressDelegate::Event{Kind::Progress, {}, {}, {}, {}} : events.first();
    }

    // The file path an import URL carries, decoded twice as the editor does.
    static QString importedPath(const QUrl &url)
    {
        // FullyEncoded keeps the percent signs as they stand in the URL. A decoded form would
        // already have removed one of the two encoding layers.
        const QString query = url.query(QUrl::FullyEncoded);
        EXPECT_TRUE(query.startsWith(QLatin1String("filePath="))) << query.toStdString();
        // Nine is the length of "filePath=". Cutting at the first & is sound because an & inside a
        // path is written as %26. As an example, /a%2520b becomes /a%20b on the first decoding and
        // "/a b" on the second.
        const QString value = query.mid(9).section(QLatin1Char('&'), 0, 0);
        return QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(value.toUtf8()).toUtf8());
    }

    static QString movies() { return QStandardPaths::standardLocations(QStandardPaths::MoviesLocation).value(0); }
    static QString pictures() { return QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0); }

    // Members are initialised in declaration order, so the scope must stay above the reference
    // taken from it.
    QRXFakeWorkspace::Scope scope;
    QRXFakeWorkspace &workspace = scope.workspace();
    QTemporaryDir m_apps;
    QRXSharingOutputManager manager;
    std::shared_ptr<QRXTestProgressDelegate> delegate;
    QRXProfilePtr profile;
};

// The expected list has one identifier a year, from the year after the given one down to 2018,
// followed by three fixed ones in a set order.
TEST(MotiviewBundleIDs, GrowWithTheYear)
{
    const QStringList fixed = {QStringLiteral("com.velmarine.motiview3"), QStringLiteral("com.velmarine.motiview2"),
                               QStringLiteral("com.velmarine.motiview")};
    const int now = QDate::currentDate().year();
    const struct
    {
        int year;
        QString first;      // empty: only the fixed three
        // The count is year + 1 - 2018 + 1: for 2030 that is 2031 down to 2018, or 14, and for
        // 2016 it is 0. The row for the current year spells out the same sum.
        qsizetype yearIdentifiers;
    } cases[] = {
        {2016, QString(), 0},
        {2017, QStringLiteral("com.velmarine.motiview2018"), 1},
        {2030, QStringLiteral("com.velmarine.motiview2031"), 14},
        {now, QStringLiteral("com.velmarine.motiview%1").arg(now + 1), now + 1 - 2018 + 1},
        {2400, QStringLiteral("com.velmarine.motiview2401"), 384},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.year);
        const QStringList ids = MotiviewShareHandler::motiviewBundleIDs(c.year);
        // Stops the test on a wrong size, since the at() calls below would otherwise index past
        // the end of the list.
        ASSERT_EQ(ids.size(), c.yearIdentifiers + 3);
        EXPECT_EQ(ids.mid(c.yearIdentifiers), fixed);
        if (c.yearIdentifiers > 0) {
            EXPECT_EQ(ids.first(), c.first);
            EXPECT_EQ(ids.at(c.yearIdentifiers - 1), QLatin1String("com.velmarine.motiview2018"));
            for (qsizetype i = 1; i < c.yearIdentifiers; ++i)   // one a year, newest first
                EXPECT_EQ(ids.at(i).right(4).toInt(), ids.at(i - 1).right(4).toInt() - 1);
        }
    }
    EXPECT_EQ(MotiviewShareHandler::motiviewBundleIDs(), MotiviewShareHandler::motiviewBundleIDs(now));
}

// Two orders are at work. Running applications are tried in the order the system reports them, and
// installed ones in the order of the identifier list. A running editor counts if its application
// can also be located, otherwise the search moves on to the installed ones.
TEST_F(MotiviewTest, ARunningEditorComesBeforeAnInstalledOne)
{
    const QUrl newest = desktopEditor(QStringLiteral("newest"), "2.0");
    const QUrl three = desktopEditor(QStringLiteral("three"), "2.0");
    const QUrl plain = desktopEditor(QStringLiteral("plain"), "2.0");
    // The first identifier is the one for next year, which ranks highest among installed editors.
    // The rows where it loses therefore show that running state and system order outrank the list.
    const QString newestID = MotiviewShareHandler::motiviewBundleIDs().first();
    const struct
    {
        const char *name;
        QStringList running;
        QList<std::pair<QString, QUrl>> installed;
        std::optional<QUrl> expected;
    } cases[] = {
        {"nothing", {}, {}, std::nullopt},
        {"installed, in list order",
         {},
         {{QStringLiteral("com.velmarine.motiview"), plain}, {QStringLiteral("com.velmarine.motiview3"), three}},
         three},
        {"running wins over a newer installed one",
         {QStringLiteral("org.other.App"), QStringLiteral("com.velmarine.motiview")},
         {{newestID, newest}, {QStringLiteral("com.velmarine.motiview"), plain}},
         plain},
        {"the first running one in the system's order",
         {QStringLiteral("com.velmarine.motiview"), newestID},
         {{newestID, newest}, {QStringLiteral("com.velmarine.motiview"), plain}},
         plain},
        {"running but not found falls back to the installed",
         {QStringLiteral("com.velmarine.motiview2")},
         {{QStringLiteral("com.velmarine.motiview3"), three}},
         three},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for each row keeps applications registered by an earlier row from being
        // found in this one.
        QRXFakeWorkspace::Scope local;
        local.workspace().setRunningApplications(c.running);
        for (const auto &[id, url] : c.installed)
            local.workspace().addApplication(id, url);
        EXPECT_EQ(MotiviewShareHandler::preferredMotiviewBundle(), c.expected);
    }
}

// Versions are compared part by part, not as decimals or text: 1.10 passes because 10 is greater
// than 2, while a bare 1 falls below 1.2. An empty, missing or non-numeric version is refused with
// the same error as one that is too old.
TEST_F(MotiviewTest, EditorsFromVersionOnePointTwoAreAccepted)
{
    const struct
    {
        const char *version;   // null: none declared
        bool accepted;
    } cases[] = {
        {"1.2", true}, {"1.10", true}, {"2.0", true}, {"3", true}, {"1.2.5", true},
        {"1.1", false}, {"0.9", false}, {"1", false}, {"", false}, {nullptr, false}, {"beta", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        QRXFakeWorkspace::Scope local;
        local.workspace().addApplication(QStringLiteral("com.velmarine.motiview"),
                                         desktopEditor(QStringLiteral("editor"), c.version));
        // onlyOutcome() counts all events a delegate has received, so each share in the loop needs
        // a new one.
        delegate = std::make_shared<QRXTestProgressDelegate>();
        handler()->shareCapture(capture(QStringLiteral("clip.mp4")), delegate, profile);
        const auto outcome = onlyOutcome();
        if (c.accepted) {
            EXPECT_EQ(outcome.kind, Kind::Succeeded);
            EXPECT_FALSE(outcome.message.has_value());
            EXPECT_EQ(local.workspace().openedURLs().size(), 1);
        } else {
            // The error is dereferenced next, and a success may carry none, so the test has to
            // stop here if the kind is wrong.
            ASSERT_EQ(outcome.kind, Kind::Failed);
            EXPECT_EQ(*outcome.error,
                      QRXError::withDescription(kDomain, -1, QStringLiteral("Unsupported Version"),
                                                QStringLiteral("Your current version of Motiview is not supported. "
                                                               "Please update to version 1.2 or later.")));
            EXPECT_TRUE(local.workspace().openedURLs().isEmpty());
        }
    }

    // A bundle's version comes from its Info.plist.
    EXPECT_EQ(MotiviewShareHandler::bundleShortVersion(bundleEditor(QStringLiteral("Motiview"), QStringLiteral("1.10"))),
              QLatin1String("1.10"));
}

// The capture is an image, so a copy would have landed in the Pictures folder. SetUp removed that
// folder, and its absence afterwards shows that the editor check comes before any copying.
TEST_F(MotiviewTest, WithoutAnEditorTheShareFailsAtOnce)
{
    const auto shot = capture(QStringLiteral("shot.png"));
    handler()->shareCapture(shot, delegate, profile);
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.capture, shot);
    EXPECT_EQ(outcome.profile, profile);
    EXPECT_EQ(*outcome.error, QRXError::withDescription(kDomain, -1, QStringLiteral("Motiview is not installed"),
                                                        QStringLiteral("Download Motiview to enhance and edit your "
                                                                       "video capture.")));
    EXPECT_FALSE(QFileInfo::exists(pictures()));
}

TEST(MotiviewCopyNames, TakeTheNextFreeNumber)
{
    const struct
    {
        const char *file;
        QStringList existing;
        const char *expected;
    } cases[] = {
        {"clip.mp4", {}, "clip.mp4"},
        {"clip.mp4", {QStringLiteral("clip.mp4")}, "clip_1.mp4"},
        {"clip.mp4", {QStringLiteral("clip.mp4"), QStringLiteral("clip_1.mp4")}, "clip_2.mp4"},
        {"clip.mp4", {QStringLiteral("clip.mp4"), QStringLiteral("clip_2.mp4")}, "clip_1.mp4"},
        {"Screen Shot.png", {QStringLiteral("Screen Shot.png")}, "Screen Shot_1.png"},
        {"archive.tar.gz", {QStringLiteral("archive.tar.gz")}, "archive.tar_1.gz"},
        {"notes", {QStringLiteral("notes")}, "notes_1"},
        // The whole name is kept: a dot-file stays hidden, a trailing dot stays.
        {".hidden", {QStringLiteral(".hidden")}, ".hidden_1"},
        {".config.json", {QStringLiteral(".config.json")}, ".config_1.json"},
        {"trail.", {QStringLiteral("trail.")}, "trail_1."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir folder;
        for (const QString &name : c.existing)
            writeFile(folder.filePath(name), "x");
        // The source file does not exist and need not: the name comes from the URL's last part,
        // and the folder's contents decide the number.
        EXPECT_EQ(CopyFileOperation::fileNameForURL(QUrl::fromLocalFile(QStringLiteral("/somewhere/") + QLatin1String(c.file)),
                                                    folder.path()),
                  QLatin1String(c.expected));
    }

    // A dangling link holds its name too.
    QTemporaryDir folder;
    // QFile::exists() follows links and reports false for a dangling one, so that test alone would
    // call clip.mp4 free although the directory entry is taken.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("clip.mp4"))));
    EXPECT_EQ(CopyFileOperation::fileNameForURL(QUrl::fromLocalFile(QStringLiteral("/x/clip.mp4")), folder.path()),
              QLatin1String("clip_1.mp4"));
}

// A space becomes %20 and then %2520, and a literal percent sign ends as %2525. The separators &
// and = appear with a single layer, as %26 and %3D, which is enough to keep them from splitting
// the query and still survives two decodings.
TEST(MotiviewImportURL, EncodesEveryValueTwice)
{
    const QVariantMap context{{QStringLiteral("motiviewProjectPath"), QStringLiteral("/p/My Project.mvproj")},
                              {QStringLiteral("originalFilePath"), QStringLiteral("/o/shot.framx")}};
    // An empty project path is left out of the query altogether instead of being sent as an empty
    // item, while the original file path is still passed.
    const QVariantMap emptyProject{{QStringLiteral("motiviewProjectPath"), QString()},
                                   {QStringLiteral("originalFilePath"), QStringLiteral("/o/shot.framx")}};
    const struct
    {
        const char *path;
        std::optional<QVariantMap> context;
        // The context is used when this flag is set. The second row passes a context with the flag
        // off and expects the file path alone.
        bool framx;
        const char *query;
    } cases[] = {
        {"/Users/a b/clip.mp4", std::nullopt, false, "filePath=/Users/a%2520b/clip.mp4"},
        {"/Users/a b/clip.mp4", context, false, "filePath=/Users/a%2520b/clip.mp4"},
        {"/c/clip.mp4", context, true,
         "filePath=/c/clip.mp4&motiviewProjectPath=/p/My%2520Project.mvproj&originalFilePath=/o/shot.framx"},
        {"/c/clip.mp4", emptyProject, true, "filePath=/c/clip.mp4&originalFilePath=/o/shot.framx"},
        {"/c/100%.mp4", std::nullopt, false, "filePath=/c/100%2525.mp4"},
        {"/c/caf\xc3\xa9 #1.png", std::nullopt, false, "filePath=/c/caf%25C3%25A9%2520%25231.png"},
        // A path cannot end its item or add one of its own.
        {"/c/a&originalFilePath=b.png", std::nullopt, false, "filePath=/c/a%26originalFilePath%3Db.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = MotiviewShareHandler::importURL(QString::fromUtf8(c.path), c.context, c.framx);
        EXPECT_EQ(url.scheme(), QLatin1String("velmarinemotiview"));
        EXPECT_EQ(url.host(), QLatin1String("velmarineframiximport"));
        // Host names are case-insensitive; the URL type writes them in lower case.
        EXPECT_EQ(url.toEncoded(), QByteArray("velmarinemotiview://velmarineframiximport?") + c.query);
    }
}

TEST_F(MotiviewTest, CopiesGoToMoviesOrPicturesUnderAFreeName)
{
    const QUrl editor = desktopEditor(QStringLiteral("motiview"), "2.0");
    workspace.addApplication(QStringLiteral("com.velmarine.motiview3"), editor);
    workspace.setDisplayName(editor, QStringLiteral("Motiview"));
    // Occupies the name the video would take, so its copy has to become clip_1.mp4. The later read
    // of clip.mp4 proves that the user's earlier file was not overwritten.
    writeFile(movies() + QStringLiteral("/clip.mp4"), "earlier");
    const auto clip = capture(QStringLiteral("clip.mp4"), "video bytes");
    const auto shot = capture(QStringLiteral("shot.png"), "image bytes");

    auto share = handler();
    share->shareCaptures({clip, shot}, delegate, profile);
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Succeeded);
    // A batch reports one outcome, and on success it carries the first capture, not the last one
    // handled.
    EXPECT_EQ(outcome.capture, clip);
    EXPECT_EQ(share->appName(), QLatin1String("Motiview"));

    EXPECT_EQ(readAll(movies() + QStringLiteral("/clip.mp4")), "earlier");
    EXPECT_EQ(readAll(movies() + QStringLiteral("/clip_1.mp4")), "video bytes");
    EXPECT_EQ(readAll(pictures() + QStringLiteral("/shot.png")), "image bytes");
    const QList<QUrl> opened = workspace.openedURLs();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(importedPath(opened.at(0)), movies() + QStringLiteral("/clip_1.mp4"));
    EXPECT_EQ(importedPath(opened.at(1)), pictures() + QStringLiteral("/shot.png"));
}

// The declared media type is what turns this path on. A capture with a source document is then
// imported from that document, with its context items in the URL, while one without a source in
// the same batch is still copied to Movies first.
TEST_F(MotiviewTest, AnEditorThatOpensHostDocumentsImportsTheSourceItself)
{
    workspace.addApplication(QStringLiteral("com.velmarine.motiview"),
                             desktopEditor(QStringLiteral("Motiview"), "1.4", "application/vnd.velmarine.framx;"));
    const auto clip = capture(QStringLiteral("clip.mp4"));
    clip->setSourceFileURL(QUrl::fromLocalFile(QStringLiteral("/docs/Capture 1.framx")));
    clip->setProfileSpecificInfo({{QStringLiteral("motiviewProjectPath"), QString()},
                                  {QStringLiteral("originalFilePath"), QStringLiteral("/docs/orig.mp4")}});
    const auto withoutSource = capture(QStringLiteral("other.mp4"));

    auto share = handler();
    share->shareCaptures({clip, withoutSource}, delegate, profile);
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_TRUE(share->motiviewSupportsFramx());
    EXPECT_FALSE(QFileInfo::exists(movies() + QStringLiteral("/clip.mp4")));   // no copy of the first
    const QList<QUrl> opened = workspace.openedURLs();
    ASSERT_EQ(opened.size(), 2);
    // Both rules show in one URL: the space in "Capture 1" is encoded twice, and the empty project
    // path is dropped while the original path stays.
    EXPECT_EQ(opened.at(0).toEncoded(),
              "velmarinemotiview://velmarineframiximport?filePath=/docs/Capture%25201.framx"
              "&originalFilePath=/docs/orig.mp4");
    EXPECT_EQ(importedPath(opened.at(1)), movies() + QStringLiteral("/other.mp4"));
}

// A failure does not stop the batch: the remaining captures are still copied and imported, and the
// single report comes at the end with the capture that failed.
TEST_F(MotiviewTest, OneFailedCaptureFailsTheShareOnceAfterTheOthers)
{
    workspace.addApplication(QStringLiteral("com.velmarine.motiview"), desktopEditor(QStringLiteral("Motiview"), "2.0"));
    const auto missing = capture(QStringLiteral("missing.mp4"), QByteArray());   // nothing to copy
    const auto clip = capture(QStringLiteral("clip.mp4"));

    auto share = handler();
    share->shareCaptures({missing, clip}, delegate, profile);
    const auto outcome = onlyOutcome();
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.capture, missing);
    EXPECT_EQ(*outcome.error, QRXError::withDescription(kDomain, -1, QStringLiteral("Unknown Error Occurred"),
                                                        QStringLiteral("Unable to share capture to Motiview")));
    ASSERT_EQ(workspace.openedURLs().size(), 1);   // the second was still imported
    EXPECT_EQ(importedPath(workspace.openedURLs().first()), movies() + QStringLiteral("/clip.mp4"));

    // An import URL the system cannot open fails the share too.
    delegate = std::make_shared<QRXTestProgressDelegate>();
    // The copy itself can succeed this time, under the name clip_1.mp4 because the first share
    // left clip.mp4 behind. The failure therefore comes from opening the URL.
    workspace.setOpenURLResult(false);
    handler()->shareCapture(capture(QStringLiteral("clip.mp4")), delegate, profile);
    EXPECT_EQ(onlyOutcome().kind, Kind::Failed);
}

// The order of checks matters here: the editor is looked up before the list is examined, so an
// empty share without an editor fails instead of succeeding with nothing to do.
TEST_F(MotiviewTest, AnEmptyShareChecksTheEditorThenSucceeds)
{
    handler()->shareCaptures({}, delegate, profile);
    EXPECT_EQ(onlyOutcome().kind, Kind::Failed);   // no editor

    workspace.addApplication(QStringLiteral("com.velmarine.motiview"), desktopEditor(QStringLiteral("Motiview"), "2.0"));
    delegate = std::make_shared<QRXTestProgressDelegate>();
    handler()->shareCaptures({}, delegate, profile);
    const auto outcome = onlyOutcome();
    EXPECT_EQ(outcome.kind, Kind::Succeeded);
    // There is no first capture to report, so a delegate must accept a null one on success.
    EXPECT_EQ(outcome.capture, nullptr);
    EXPECT_TRUE(workspace.openedURLs().isEmpty());
}

// The share has already reported when shareCapture() returns, so cancelling comes too late to
// change anything. The second call shows that repeating it is harmless after a success and after a
// failure.
TEST_F(MotiviewTest, CancellingAfterTheOutcomeReportsNothingMore)
{
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        QRXFakeWorkspace::Scope local;
        if (installed)
            local.workspace().addApplication(QStringLiteral("com.velmarine.motiview"),
                                             desktopEditor(QStringLiteral("Motiview"), "2.0"));
        delegate = std::make_shared<QRXTestProgressDelegate>();
        auto share = handler();
        share->shareCapture(capture(QStringLiteral("clip.mp4")), delegate, profile);
        share->cancelShare();
        share->cancelShare();
        ASSERT_EQ(delegate->events().size(), 1);
        EXPECT_EQ(delegate->events().first().kind, installed ? Kind::Succeeded : Kind::Failed);
    }
}

TEST_F(MotiviewTest, EarlierSystemsImportByAnEscapedScript)
{
    const QUrl editor = desktopEditor(QStringLiteral("motiview"), "2.0");
    workspace.addApplication(QStringLiteral("com.velmarine.motiview"), editor);
    // The display name goes into the script as a quoted string, so it holds a quote and a
    // backslash, the two characters that would break the literal if left unescaped.
    workspace.setDisplayName(editor, QStringLiteral("Motiview \"Pro\" \\ X"));
    // 12.0.1 is just below 12.1, the version from which imports go by URL alone. The version has
    // to be set before the share starts.
    MotiviewShareHandler::setSystemVersion(QVersionNumber(12, 0, 1));
    auto runner = std::make_shared<RecordingRunner>(QRXScriptResult::success(QString()));
    QRXScriptRunner::setShared(runner);

    const auto shot = capture(QStringLiteral("my \"best\" shot.png"));
    handler()->shareCapture(shot, delegate, profile);
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    ASSERT_EQ(runner->sources.size(), 1);
    // This is the path as the script spells it, with each quote preceded by a backslash. The file
    // on disk has plain quotes in its name.
    const QString copied = pictures() + QStringLiteral("/my \\\"best\\\" shot.png");
    EXPECT_EQ(runner->sources.first(), QStringLiteral("tell application \"Motiview \\\"Pro\\\" \\\\ X\"\n"
                                                      "if (number of documents = 0) then make new document\n"
                                                      "add file \"")
                                           + copied + QStringLiteral("\"\nactivate\nend tell"));
    // A script that succeeds completes the import. Opening the URL as well would import the same
    // file twice.
    EXPECT_TRUE(workspace.openedURLs().isEmpty());
}

// A script error is not reported to the host: the same copied file is imported by URL instead, and
// the share counts as a success.
TEST_F(MotiviewTest, AFailedScriptFallsBackToTheImportURL)
{
    workspace.addApplication(QStringLiteral("com.velmarine.motiview"), desktopEditor(QStringLiteral("Motiview"), "2.0"));
    MotiviewShareHandler::setSystemVersion(QVersionNumber(10, 15));
    // The runner gives this failure for every script, so a success at the end can come from the
    // URL alone.
    auto runner = std::make_shared<RecordingRunner>(
        QRXScriptResult::failure({{QStringLiteral("NSAppleScriptErrorNumber"), qint64(-1728)}}));
    QRXScriptRunner::setShared(runner);

    handler()->shareCapture(capture(QStringLiteral("clip.mp4")), delegate, profile);
    ASSERT_EQ(onlyOutcome().kind, Kind::Succeeded);
    EXPECT_EQ(runner->sources.size(), 1);
    ASSERT_EQ(workspace.openedURLs().size(), 1);
    EXPECT_EQ(importedPath(workspace.openedURLs().first()), movies() + QStringLiteral("/clip.mp4"));

    // From 12.1 on no script runs.
    MotiviewShareHandler::setSystemVersion(QVersionNumber(12, 1));
    delegate = std::make_shared<QRXTestProgressDelegate>();
    handler()->shareCapture(capture(QStringLiteral("clip.mp4")), delegate, profile);
    EXPECT_EQ(onlyOutcome().kind, Kind::Succeeded);
    // The count stays at one from the first share, even though the failing runner is still
    // installed. The two opened URLs below are likewise a running total: one fallback and one
    // direct import.
    EXPECT_EQ(runner->sources.size(), 1);
    EXPECT_EQ(workspace.openedURLs().size(), 2);
}

} // namespace
