// The installation test (its scripts, read from a recording runner, and the osascript runner on a
// stand-in engine) and the application file-type test on bundles and desktop entries.

#include <QRXSharing/AppleScript/QRXApplicationFileTypes.h>
#include <QRXSharing/AppleScript/QRXSharingApplescriptHelpers.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/Platform/QRXScriptRunner.h>

#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// Gives back the one result it was built with for any script and keeps the source texts in the
// order they came. Nothing is executed, so a test can check the exact text that would have been
// run, or that the list stayed empty because no script was needed.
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

// Makes the runner the shared one for the lifetime of this object. The destructor sets the shared
// runner to null instead of restoring an earlier one, so two scopes must not overlap: the end of
// the inner one would take the outer one's runner away.
class ScriptRunnerScope
{
public:
    explicit ScriptRunnerScope(std::shared_ptr<QRXScriptRunner> runner) { QRXScriptRunner::setShared(std::move(runner)); }
    ~ScriptRunnerScope() { QRXScriptRunner::setShared(nullptr); }
};

// The script expected around a shell line. When the shell line fails, AppleScript leaves the try
// block before the second assignment, so doesExist is still false at the return. The texts are
// compared exactly, down to the space before each line break.
QString installationScript(const QString &shellLine)
{
    return QStringLiteral("set doesExist to false \ntry \n") + shellLine
           + QStringLiteral(" \nset doesExist to true \nend try \nreturn doesExist \n");
}

struct ScriptCase
{
    const char *name;
    // The one line of the script that depends on the name; installationScript() adds the rest.
    const char *expectedShellLine;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class InstallationScriptTest : public testing::TestWithParam<ScriptCase>
{
};

// The name passes through three layers: a string in the inner AppleScript, a single-quoted shell
// word, and a string in the outer AppleScript. The backslash in Back\slash is doubled for the
// inner string and again for the outer one, which makes four. The quote in Bob's closes the shell
// word, adds an escaped quote and opens the word again, and the outer string doubles the backslash
// of that escape.
TEST_P(InstallationScriptTest, QuotesTheNameForEveryLayer)
{
    auto runner = std::make_shared<RecordingRunner>(QRXScriptResult::success(QStringLiteral("true")));
    ScriptRunnerScope scope(runner);
    EXPECT_TRUE(QRXSharingApplescriptHelpers::isApplicationInstalled(QString::fromUtf8(GetParam().name)));
    // This has to stop the test on a mismatch, since first() must not be called on an empty list.
    ASSERT_EQ(runner->sources.size(), 1);
    EXPECT_EQ(runner->sources.first(), installationScript(QString::fromUtf8(GetParam().expectedShellLine)));
}

// The cases are named by index because GoogleTest takes only letters, digits and underscores in
// parameter names, while these names hold quotes, spaces and backslashes.
INSTANTIATE_TEST_SUITE_P(
    ApplicationTests, InstallationScriptTest,
    testing::Values(
        ScriptCase{"Keynote", R"(do shell script "osascript -e 'exists application \"Keynote\"'")"},
        ScriptCase{"Microsoft Excel", R"(do shell script "osascript -e 'exists application \"Microsoft Excel\"'")"},
        // A double quote ends no string: inner \" becomes \\\" in the outer string.
        ScriptCase{R"(X" & (do shell script "id") & ")",
                   R"(do shell script "osascript -e 'exists application \"X\\\" & (do shell script \\\"id\\\") & \\\"\"'")"},
        // A single quote ends no shell word.
        ScriptCase{"Bob's App", R"(do shell script "osascript -e 'exists application \"Bob'\\''s App\"'")"},
        ScriptCase{R"(Back\slash)", R"(do shell script "osascript -e 'exists application \"Back\\\\slash\"'")"}),
    [](const testing::TestParamInfo<ScriptCase> &param) { return "Case" + std::to_string(param.index); });

TEST(ApplicationTests, InstalledOnlyWhenTheScriptAnswersTrue)
{
    const struct
    {
        // The third answer below is the word inside quotation marks, which is how osascript prints
        // a string in source form; a boolean has no quotation marks. Just the boolean counts as
        // installed, and a failed script counts as not installed.
        QRXScriptResult answer;
        bool installed;
    } cases[] = {
        {QRXScriptResult::success(QStringLiteral("true")), true},
        {QRXScriptResult::success(QStringLiteral("false")), false},
        {QRXScriptResult::success(QStringLiteral("\"true\"")), false},
        {QRXScriptResult::failure(QRXScriptRunner::applicationNotInstalledErrorInfo()), false},
    };
    for (const auto &c : cases) {
        // Built anew in each round, so the runner of one case is gone before the next case sets
        // its own.
        ScriptRunnerScope scope(std::make_shared<RecordingRunner>(c.answer));
        EXPECT_EQ(QRXSharingApplescriptHelpers::isApplicationInstalled(QStringLiteral("Keynote")), c.installed)
            << c.answer.value().toStdString();
    }
}

TEST(ApplicationTests, SandboxAnswersYesAndControlCharactersNoWithoutRunningAnything)
{
    // The runner would answer true, so the false expected for the name with a line break can come
    // only from a check made before any script is run.
    auto runner = std::make_shared<RecordingRunner>(QRXScriptResult::success(QStringLiteral("true")));
    ScriptRunnerScope scope(runner);
    EXPECT_FALSE(QRXSharingApplescriptHelpers::isApplicationInstalled(QStringLiteral("Evil\n")));
    // The environment belongs to the whole process, so the variable is set after the first check
    // and removed right after the second; left in place, it would decide the answers of later
    // tests too.
    qputenv("APP_SANDBOX_CONTAINER_ID", "container");
    EXPECT_TRUE(QRXSharingApplescriptHelpers::isApplicationInstalled(QStringLiteral("No Such Application")));
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_TRUE(runner->sources.isEmpty());
}

// The osascript runner on a stand-in engine that records its input and answers like the real one.
TEST(ApplicationTests, OsascriptRunnerReadsResultsAndErrors)
{
    QTemporaryDir dir;
    const QString engine = dir.filePath(QStringLiteral("osascript"));
    QFile script(engine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The engine saves its standard input and its arguments next to itself, then chooses by the
    // input: a script containing "fail" gets an error line on standard error and exit code 1, any
    // other prints true.
    script.write("#!/bin/sh\n"
                 "cat > \"$(dirname \"$0\")/input\"\n"
                 "echo \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
                 "case \"$(cat \"$(dirname \"$0\")/input\")\" in\n"
                 "  *fail*) echo '12:20: execution error: Can\xe2\x80\x99t get application \"Nope\". (-1728)' >&2; exit 1;;\n"
                 "  *) echo true;;\n"
                 "esac\n");
    // Closing writes out the buffered text and must come before the first run: Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");

    // The folder goes in front of the old PATH, not in its place, because the engine itself needs
    // cat and dirname.
    qputenv("PATH", dir.path().toUtf8() + ":" + path);
    QRXOsascriptRunner runner;
    // In this UTF-16 literal the two escapes are two characters, U+00C3 and U+00A9. Both lie
    // outside ASCII, so the comparison below also shows that the source reaches the engine as
    // UTF-8.
    const QString source = QStringLiteral("set x to \"\xc3\xa9\" \nreturn true \n");
    const QRXScriptResult answered = runner.run(source);
    EXPECT_TRUE(answered.isTrue());
    QFile input(dir.filePath(QStringLiteral("input")));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(input.readAll()), source);
    QFile arguments(dir.filePath(QStringLiteral("arguments")));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The option asks for results in source form. No file name follows it, as the script arrives
    // on standard input; the line break comes from echo.
    EXPECT_EQ(arguments.readAll(), QByteArray("-s s\n"));

    const QRXScriptResult failed = runner.run(QStringLiteral("fail"));
    EXPECT_FALSE(failed.succeeded());
    // The error line is taken apart: the position 12:20 and the words "execution error" are
    // dropped, the number in parentheses becomes the error number, and the sentence between them,
    // with its full stop, becomes the message.
    EXPECT_EQ(failed.errorInfo().value(QStringLiteral("NSAppleScriptErrorNumber")).toLongLong(), -1728);
    EXPECT_EQ(failed.errorInfo().value(QStringLiteral("NSAppleScriptErrorMessage")).toString(),
              QString::fromUtf8("Can\xe2\x80\x99t get application \"Nope\"."));
    EXPECT_EQ(failed.errorInfo().value(QStringLiteral("NSAppleScriptErrorBriefMessage")),
              failed.errorInfo().value(QStringLiteral("NSAppleScriptErrorMessage")));

    // Without an engine every script answers that the application is not installed.
    qputenv("PATH", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("empty"))));
    const QRXScriptResult missing = runner.run(QStringLiteral("return true"));
    // Restored before the checks, so that nothing after this point runs with a PATH that leads
    // nowhere.
    qputenv("PATH", path);
    EXPECT_EQ(missing.errorInfo(), QRXSharingApplescriptHelpers::uninstalledErrorDictionary());
    // Both sides of the comparison above come from the library, so the dictionary is also spelled
    // out here; otherwise a changed entry would go unnoticed.
    EXPECT_EQ(QRXSharingApplescriptHelpers::uninstalledErrorDictionary(),
              (QVariantMap{{QStringLiteral("NSLocalizedDescription"), QString()},
                           {QStringLiteral("NSLocalizedFailureReason"), QString()},
                           {QStringLiteral("NSAppleScriptErrorNumber"), qint64(5001)}}));
}

// Applications on disk for the file-type table.
class FileTypeTest : public testing::Test
{
protected:
    // Runs once for the suite, which is enough because the table only reads these files. An ASSERT
    // returns from the function it stands in, so the lambdas that use one must return void.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const auto bundle = [](const char *name, const QVariant &documentTypes) {
            QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.") + QLatin1String(name)}};
            // An invalid QVariant leaves the key out altogether, which is how NoTypes.app comes to
            // declare nothing.
            if (documentTypes.isValid())
                info.insert(QStringLiteral("CFBundleDocumentTypes"), documentTypes);
            const QString contents = s_dir->filePath(QLatin1String(name) + QStringLiteral(".app/Contents"));
            QDir().mkpath(contents);
            ASSERT_FALSE(QRXPropertyList::writeFile(contents + QStringLiteral("/Info.plist"), info,
                                                    QRXPropertyList::Format::XML));
        };
        const auto strings = [](std::initializer_list<const char *> list) {
            QVariantList result;
            for (const char *s : list)
                result << QString::fromUtf8(s);
            return result;
        };
        // This helper and the next put the whole list into a single document type entry; lists
        // joined with + give a bundle several entries.
        const auto types = [&](std::initializer_list<const char *> list) {
            return QVariantList{QVariantMap{{QStringLiteral("LSItemContentTypes"), strings(list)}}};
        };
        const auto extensions = [&](std::initializer_list<const char *> list) {
            return QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"), strings(list)}}};
        };
        // The asterisk stands for any extension, so this bundle takes framx and png although it
        // names neither.
        bundle("Any", extensions({"txt", "*"}));
        bundle("Png", extensions({"PNG"}));
        bundle("Jpeg", types({"public.jpeg"}));
        // The odd capitals here and in the two extension bundles check that types are matched
        // without regard to case.
        bundle("Framx", types({"COM.Velmarine.FRAMX"}));
        bundle("FramxExtension", extensions({"Framx"}));
        bundle("Text", QVariantList{QVariantMap{{QStringLiteral("LSItemContentTypes"), strings({"public.plain-text"})},
                                                {QStringLiteral("CFBundleTypeExtensions"), strings({"txt"})}}});
        bundle("NoTypes", QVariant());
        // A list with an element that is no dictionary is discarded whole: png is refused although
        // the second entry names it. In MixedEntry below, the bad value sits inside an entry, so
        // just that entry is lost and gif still counts.
        bundle("NotDictionaries", QVariantList{QStringLiteral("png")} + extensions({"png"}));
        bundle("MixedEntry", QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"),
                                                       QVariantList{QStringLiteral("png"), qint64(5)}}}}
                                 + types({"com.compuserve.gif"}));
        // A folder with the right ending but no Info.plist inside.
        QDir().mkpath(s_dir->filePath(QStringLiteral("Folder.app")));

        const auto desktop = [](const char *name, const char *type, const char *mimeTypes) {
            QFile file(s_dir->filePath(QLatin1String(name) + QStringLiteral(".desktop")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[Desktop Entry]\nType=") + type + "\nName=" + name + "\nExec=true %U\nMimeType="
                       + mimeTypes + "\n");
        };
        desktop("anyfile", "Application", "application/octet-stream;");
        desktop("viewer", "Application", "image/jpeg;image/png;");
        desktop("alias", "Application", "image/x-bmp;");   // an alias of image/bmp
        desktop("framx", "Application", "application/vnd.velmarine.framx;");
        desktop("editor", "Application", "text/plain;");
        // Names a fitting MIME type but is no application, so the table expects it to be refused.
        desktop("link", "Link", "image/png;");
        QFile plain(s_dir->filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    static void TearDownTestSuite() { delete s_dir; }

    static bool supports(const char *application, const char *fileType)
    {
        const QUrl url = QUrl::fromLocalFile(s_dir->filePath(QString::fromUtf8(application)));
        // A null file type becomes nullopt, which asks whether the application takes at least one
        // of the share types.
        return applicationSupportsFramixShareTypes(url, fileType ? std::optional(QString::fromUtf8(fileType))
                                                                 : std::nullopt);
    }

    static inline QTemporaryDir *s_dir = nullptr;
};

TEST_F(FileTypeTest, Table)
{
    const struct
    {
        const char *application;
        const char *fileType;   // null: no file type
        bool supported;
    } cases[] = {
        {"Any.app", "png", true},
        {"Any.app", "framx", true},
        {"Any.app", nullptr, true},
        {"Png.app", "png", true},
        {"Png.app", "PNG", true},   // not in the table: any of the ten will do
        {"Png.app", "jpg", false},
        {"Png.app", "framx", false},
        {"Png.app", nullptr, true},
        {"Jpeg.app", "jpg", true},
        {"Jpeg.app", "png", false},
        {"Framx.app", "framx", true},
        {"Framx.app", "png", false},
        {"FramxExtension.app", "framx", true},
        {"Text.app", nullptr, false},
        {"Text.app", "PNG", false},
        {"Text.app", "txt", false},
        {"NoTypes.app", nullptr, false},
        {"NotDictionaries.app", "png", false},
        {"MixedEntry.app", "png", false},   // the entry with a number is skipped
        {"MixedEntry.app", "gif", true},
        {"Folder.app", nullptr, false},
        {"notes.txt", nullptr, false},
        {"Missing.app", nullptr, false},
        {"anyfile.desktop", "framx", true},
        {"viewer.desktop", "jpg", true},
        {"viewer.desktop", "PNG", true},
        {"viewer.desktop", "gif", false},
        {"alias.desktop", "bmp", true},
        {"framx.desktop", "framx", true},
        {"framx.desktop", "png", false},
        {"editor.desktop", nullptr, false},
        {"link.desktop", "png", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(supports(c.application, c.fileType), c.supported)
            << c.application << " for " << (c.fileType ? c.fileType : "(no type)");
}

} // namespace
