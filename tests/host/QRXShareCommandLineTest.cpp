/*
 * Runs the qrxshare command as a separate process and checks its exit status, its two output
 * streams and the files it leaves behind. The fixture owns one temporary folder, from which the
 * environment, the captures and the target folders are derived, and run() adjusts that environment
 * before it starts the command. Tests that share a file add shareToFolder()'s settings, so that no
 * window is needed and the copy can be looked for on disk. The last test starts no process: it
 * compares the host's list of settings with the default profiles directly.
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <host/QRXShareProfileSettings.h>

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/QRXSharingOutputManager.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using qrx::QRXFileName;
using qrx::QRXRegularFile;
using qrx::test::CommandRun;

// `qrxshare ...` as a user types it, on folders of the test's own and without a display.
class HostCommandLine : public testing::Test
{
protected:
    // Built anew from the work folder's path on each call, so two runs in one test share their
    // stored state: a `history` run can read what an earlier `share` run recorded.
    QProcessEnvironment environment() const { return qrx::test::hostEnvironment(work.path(), true); }

    // Starts from the fixture's environment, sets the variables in `extra` over it, then removes
    // those in `unset`. Removal comes last, so a name given in both ends up absent.
    CommandRun run(const QStringList &arguments, const QProcessEnvironment &extra = {}, const QStringList &unset = {})
    {
        // The local variable hides the method of the same name, so the call needs `this->`.
        QProcessEnvironment environment = this->environment();
        for (const QString &name : extra.keys())
            environment.insert(name, extra.value(name));
        for (const QString &name : unset)
            environment.remove(name);
        return qrx::test::runQrxshare(arguments, environment);
    }

    // Writes a small text under a .png name, which is enough for tests that look at copying and
    // messages. Calling it twice with one name overwrites the file. The QFile closes on return, so
    // the content is on disk before a child process opens the path.
    QString capture(const QString &name = QStringLiteral("capture.png"))
    {
        const QString path = work.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a png");
        return path;
    }

    // mkpath also succeeds when the folder is already there, so asking twice for one name is fine.
    QString folder(const QString &name)
    {
        const QString path = work.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Settings that let a file output finish without asking for a name or a folder; the display
    // test shows that the same share without them needs a window. The list starts at --output, so
    // callers put `share` and the captures in front.
    QStringList shareToFolder(const QString &output, const QString &to)
    {
        return {QStringLiteral("--output"), output, QStringLiteral("--set"), QStringLiteral("fileNameOption=1"),
                QStringLiteral("--set"), QStringLiteral("folderOption=1"), QStringLiteral("--set"),
                QStringLiteral("fixedFolderPath=") + to};
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // folder, which is deleted with its contents afterwards.
    QTemporaryDir work;
};

// Every name `outputs` prints for an output, in any case, is taken where an output is named.
TEST_F(HostCommandLine, TakesEveryNameOutputsPrintsInAnyCase)
{
    const CommandRun listed = run({QStringLiteral("outputs")});
    ASSERT_EQ(listed.status, 0) << qPrintable(listed.err);
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Pins the number of registered outputs; adding or removing one means changing this number.
    // Skipping empty parts keeps the final newline from counting as a line.
    ASSERT_EQ(lines.size(), 19) << qPrintable(listed.out);
    int column = 0;
    for (const QString &line : lines) {
        const QStringList names = line.split(QLatin1Char('\t'));
        ASSERT_EQ(names.size(), 3) << qPrintable(line);
        // The third name is the full identifier and ends in a dot and the first name, as in `FTP`,
        // `FTP`, `com.velmarine.shareplugin.FTP`.
        EXPECT_TRUE(names.at(2).endsWith(QLatin1Char('.') + names.at(0))) << qPrintable(line);
        // One name per output and case, so that each output is asked by each kind of name.
        const QString typed = names.at(column % 3);
        const QString name = (column % 2 == 0) ? typed.toLower() : typed.toUpper();
        ++column;
        const CommandRun added = run({QStringLiteral("profiles"), QStringLiteral("add"), name});
        // Only the complaint about an unknown name is ruled out. The exit status is left
        // unchecked, so an output that refuses to add a profile for another reason does not fail
        // this test.
        EXPECT_FALSE(added.err.contains(QStringLiteral("no output"))) << qPrintable(name) << ": " << qPrintable(added.err);
    }
}

// `share --output` with the name `outputs` shows, the first thing a user types.
TEST_F(HostCommandLine, SharesThroughAnOutputNamedAsOutputsPrintsIt)
{
    const QString file = capture();
    for (const QString &name : {QStringLiteral("File"), QStringLiteral("file"), QStringLiteral("FILESYSTEM"),
                                QStringLiteral("FileSystem"), QStringLiteral("com.velmarine.shareplugin.filesystem")}) {
        // Each spelling gets a folder named after its hash, so a copy left by an earlier round
        // cannot pass for this one's.
        const QString to = folder(QStringLiteral("out-") + QString::number(qHash(name)));
        const CommandRun shared = run(QStringList{QStringLiteral("share"), file} + shareToFolder(name, to));
        EXPECT_EQ(shared.status, 0) << qPrintable(name) << ": " << qPrintable(shared.err);
        EXPECT_TRUE(QFile::exists(QDir(to).filePath(QStringLiteral("capture.png")))) << qPrintable(name);
    }
}

// A file name is any bytes: a capture whose name is not UTF-8 is found, copied under the same bytes,
// and printed and recorded with them; the messages show them as U+FFFD.
TEST_F(HostCommandLine, ACaptureWhoseNameIsNotUTF8SharesToAFolderUnderTheSameBytes)
{
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The dot also ends the second escape; a
    // hex digit in its place would be read as part of it.
    const QByteArray name = "bad\xff\xfe.png";
    const QByteArray workBytes = QRXFileName::encode(work.path());
    ASSERT_FALSE(qrx::test::writeFileNamedByBytes(workBytes + '/' + name, "capture bytes").isEmpty());
    const QString to = folder(QStringLiteral("out"));
    // Through the shell, as a user types it (QProcess would encode the name as UTF-8): the script
    // runs `qrxshare share SETTINGS... NAME` in the work folder.
    const QStringList arguments = QStringList{QStringLiteral("-c"),
                                              QStringLiteral("cd \"$1\" && shift && exec \"$@\" \"$(printf 'bad\\377\\376.png')\""),
                                              QStringLiteral("sh"), work.path(), qrx::test::kQrxshare, QStringLiteral("share")}
                                  + shareToFolder(QStringLiteral("File"), to);
    // In the script, `sh` is $0 and the work folder $1. After the shift, "$@" holds the program,
    // `share` and its settings, and printf adds the file name last, its octal \377\376 being the
    // bytes 0xFF 0xFE.
    const CommandRun shared = qrx::test::runCommand(QStringLiteral("/bin/sh"), arguments, environment());
    ASSERT_EQ(shared.status, 0) << qPrintable(shared.err);

    // The expected path is joined as bytes and decoded as a whole, so the raw name passes through
    // QRXFileName and not through a UTF-8 conversion that would replace the two bytes.
    const auto copied = QRXRegularFile::openForReading(QRXFileName::decode(QRXFileName::encode(to) + '/' + name));
    ASSERT_TRUE(copied) << "not in the folder under the capture's own bytes";
    EXPECT_EQ(copied.value().size(), qint64(qstrlen("capture bytes")));
    // The name's part of the link is written out by hand: percent-encoding keeps each raw byte, so
    // 0xFF must appear as %FF and 0xFE as %FE.
    const QString link = QUrl::fromLocalFile(to).toString(QUrl::FullyEncoded) + QStringLiteral("/bad%FF%FE.png");
    EXPECT_EQ(shared.out.trimmed(), link);
    // Each undecodable byte is shown as its own U+FFFD, hence two of them.
    EXPECT_TRUE(shared.err.contains(QStringLiteral("bad\ufffd\ufffd.png"))) << qPrintable(shared.err);

    // A second process has to find the link, so it must have been stored on disk with its bytes
    // intact.
    const CommandRun history = run({QStringLiteral("history")});
    ASSERT_EQ(history.status, 0) << qPrintable(history.err);
    EXPECT_TRUE(history.out.contains(link)) << qPrintable(history.out);
}

// A typo in a key, or a value of the wrong kind, is refused at once, naming the key; no profile is
// stored.
TEST_F(HostCommandLine, RefusesUnknownKeysAndValuesOfTheWrongKindNamingTheKey)
{
    const QString file = capture();
    const QString to = folder(QStringLiteral("out"));
    // Each row pairs a full command line with the key its error message has to name.
    const struct
    {
        QStringList arguments;
        QString key;
    } cases[] = {
        {QStringList{QStringLiteral("share"), file} + shareToFolder(QStringLiteral("FileSystem"), to)
             + QStringList{QStringLiteral("--set"), QStringLiteral("fileNameOptoin=1")},
         QStringLiteral("fileNameOptoin")},
        {{QStringLiteral("share"), file, QStringLiteral("--output"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
          QStringLiteral("fileNameOption=one")},
         QStringLiteral("fileNameOption")},
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
          QStringLiteral("fileNameOptoin=1")},
         QStringLiteral("fileNameOptoin")},
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("Email"), QStringLiteral("--set"),
          QStringLiteral("embedCapture=yes")},
         QStringLiteral("embedCapture")},
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"), QStringLiteral("--set"),
          QStringLiteral("port=abc")},
         QStringLiteral("port")},
        // Ports the output refuses when it shares.
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"), QStringLiteral("--set"),
          QStringLiteral("port=70000")},
         QStringLiteral("port")},
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"), QStringLiteral("--set"),
          QStringLiteral("port=0")},
         QStringLiteral("port")},
        // Set by the output's sign-in, never by hand.
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("Slack"), QStringLiteral("--set"),
          QStringLiteral("channelsKey=general")},
         QStringLiteral("channelsKey")},
        // An output whose profile stores nothing takes no setting.
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("Panopto"), QStringLiteral("--set"),
          QStringLiteral("folder=x")},
         QStringLiteral("folder")},
    };
    // The first row would copy the capture if its misspelt key were merely skipped, since its
    // other settings are complete; the empty target folder shows that the whole command was
    // refused.
    for (const auto &each : cases) {
        const CommandRun refused = run(each.arguments);
        EXPECT_EQ(refused.status, 2) << qPrintable(each.arguments.join(u' ')) << "\n" << qPrintable(refused.err);
        // For `port` this looks for `--set port=`; the equals sign keeps a longer key that starts
        // the same way from matching.
        EXPECT_TRUE(refused.err.contains(QStringLiteral("--set %1=").arg(each.key))) << qPrintable(refused.err);
        // Exactly one prefixed message: the refusal must not set off further errors.
        EXPECT_EQ(refused.err.count(QStringLiteral("qrxshare:")), 1) << qPrintable(refused.err);
        EXPECT_TRUE(QDir(to).isEmpty());
        // QDir::isEmpty is also true for a folder that does not exist, so this holds whether or
        // not the command created the profiles folder.
        EXPECT_TRUE(QDir(work.filePath(QStringLiteral("profiles"))).isEmpty());
    }
}

// A display that is gone: a share that needs no window shares, the others say that the display
// cannot be opened and exit 1; nothing aborts.
TEST_F(HostCommandLine, ADisplayThatCannotBeOpenedIsSaidSo)
{
    const QString file = capture();
    const QString to = folder(QStringLiteral("out"));
    QProcessEnvironment stale;
    // run() sets this over the fixture's environment, so the command sees a display name that no
    // server is expected to answer.
    stale.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    const struct
    {
        QStringList arguments;
        int status;
        QString says;
    } cases[] = {
        {QStringList{QStringLiteral("share"), file} + shareToFolder(QStringLiteral("FileSystem"), to), 0, QString()},
        // Asks for a file name: a window.
        {{QStringLiteral("share"), file, QStringLiteral("--output"), QStringLiteral("FileSystem")}, 1,
         QStringLiteral("the display :4711 (DISPLAY) cannot be opened")},
        {{QStringLiteral("preferences")}, 1, QStringLiteral("the display :4711 (DISPLAY) cannot be opened")},
    };
    for (const auto &each : cases) {
        QElapsedTimer timer;
        timer.start();
        const CommandRun ran = run(each.arguments, stale);
        // The limit catches a command that hangs on the connection or sits waiting in a window
        // instead of giving up.
        EXPECT_LT(timer.elapsed(), 5000) << qPrintable(each.arguments.join(u' '));
        EXPECT_EQ(ran.status, each.status) << qPrintable(each.arguments.join(u' ')) << "\n" << qPrintable(ran.err);
        EXPECT_TRUE(ran.err.contains(each.says)) << qPrintable(ran.err);
        // Qt logs platform plug-in trouble under categories that start with `qt.qpa`; the user
        // should read the host's own sentence instead.
        EXPECT_FALSE(ran.err.contains(QStringLiteral("qt.qpa"))) << qPrintable(ran.err);
    }
    // Checked once after the loop, because the first row is the only one expected to copy
    // anything.
    EXPECT_TRUE(QFile::exists(QDir(to).filePath(QStringLiteral("capture.png"))));
}

// A usage error says what is wrong in one line and points at --help; arguments a command does not
// take are refused.
TEST_F(HostCommandLine, AUsageErrorIsOneLineAndPointsAtTheHelp)
{
    const struct
    {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{}, QStringLiteral("qrxshare: no command given\n")},
        {{QStringLiteral("frobnicate")}, QStringLiteral("qrxshare: unknown command \"frobnicate\"\n")},
        {{QStringLiteral("outputs"), QStringLiteral("--bogus")}, QStringLiteral("qrxshare: Unknown option 'bogus'.\n")},
        {{QStringLiteral("profiles"), QStringLiteral("frob")}, QStringLiteral("qrxshare: unknown profiles command \"frob\"\n")},
        {{QStringLiteral("history"), QStringLiteral("extra")},
         QStringLiteral("qrxshare: history takes no arguments, not \"extra\"\n")},
        {{QStringLiteral("preferences"), QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("qrxshare: preferences takes no arguments, not \"a b\"\n")},
        {{QStringLiteral("share"), QStringLiteral("x.png"), QStringLiteral("--profile"), QStringLiteral("GUID"),
          QStringLiteral("--set"), QStringLiteral("fileNameOption=1")},
         QStringLiteral("qrxshare: --set goes with --output; a stored profile (--profile) shares with its own settings\n")},
    };
    for (const auto &each : cases) {
        const CommandRun refused = run(each.arguments);
        EXPECT_EQ(refused.status, 2) << qPrintable(each.arguments.join(u' '));
        // Each expected text ends in a newline and the pointer to the help is joined to it, so
        // this also proves that the two lines follow each other directly.
        EXPECT_TRUE(refused.err.contains(each.says + QStringLiteral("See qrxshare --help.\n"))) << qPrintable(refused.err);
        // The full help text must not be printed along with the error.
        EXPECT_FALSE(refused.err.contains(QStringLiteral("Usage:"))) << qPrintable(refused.err);
        // Errors belong on the error stream, so a script that reads the normal output gets
        // nothing.
        EXPECT_TRUE(refused.out.isEmpty()) << qPrintable(refused.out);
    }
}

// --help names every environment variable the README names, and the exit statuses.
TEST_F(HostCommandLine, TheHelpNamesTheEnvironmentAndTheExitStatuses)
{
    const CommandRun help = run({QStringLiteral("--help")});
    ASSERT_EQ(help.status, 0);
    QFile readme(QStringLiteral(QRX_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // These two are required in the help however the README writes them; the rest are collected
    // from it.
    QStringList names{QStringLiteral("DISPLAY"), QStringLiteral("HOME")};
    // Takes a dollar sign and at least two capitals or underscores, the first a capital:
    // `$QRX_HISTORY_DIR` gives QRX_HISTORY_DIR. A name with a digit, such as `$PATH2`, does not
    // match, because no word boundary lies before the digit.
    const QRegularExpression variable(QStringLiteral("\\$([A-Z][A-Z_]+)\\b"));
    for (const QRegularExpressionMatch &match : variable.globalMatch(QString::fromUtf8(readme.readAll())))
        names.append(match.captured(1));
    names.removeAll(QStringLiteral("ORIGIN"));   // a linker token, not the environment
    names.removeDuplicates();
    // Guards against a pattern that quietly finds nothing: beyond the two names put in above, at
    // least six different ones must come from the README.
    EXPECT_GE(names.size(), 8);
    for (const QString &name : names)
        EXPECT_TRUE(help.out.contains(name)) << qPrintable(name);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Exit status:"))) << qPrintable(help.out);
    for (const QString &status : {QStringLiteral("0 success"), QStringLiteral("1 the work failed"),
                                  QStringLiteral("2 bad usage"), QStringLiteral("3 a share was cancelled")})
        EXPECT_TRUE(help.out.contains(status)) << qPrintable(status);
}

// A capture that does not exist is said to be missing; the others are still shared.
TEST_F(HostCommandLine, AMissingCaptureIsSaidToBeMissing)
{
    const QString file = capture();
    const QString to = folder(QStringLiteral("out"));
    const QString missing = work.filePath(QStringLiteral("gone.png"));
    // The missing capture comes first, so the copy checked below proves that the command went on
    // after the failure.
    const CommandRun shared = run(QStringList{QStringLiteral("share"), missing, file} + shareToFolder(QStringLiteral("File"), to));
    // One failed capture makes the whole run end in 1, even though the other was shared.
    EXPECT_EQ(shared.status, 1);
    EXPECT_TRUE(shared.err.contains(QStringLiteral("qrxshare: %1: no such file\n").arg(missing))) << qPrintable(shared.err);
    EXPECT_FALSE(shared.err.contains(QStringLiteral("copied"))) << qPrintable(shared.err);
    EXPECT_TRUE(QFile::exists(QDir(to).filePath(QStringLiteral("capture.png"))));
}

// Without a home folder the share still happens, and says that its history cannot be recorded.
TEST_F(HostCommandLine, WithoutAHomeFolderAShareSaysItsHistoryIsNotRecorded)
{
    const QString file = capture();
    const QString to = folder(QStringLiteral("out"));
    // Passed as `unset`, so these are taken out after the fixture's environment has been built.
    const QStringList homeless{QStringLiteral("HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("QRX_HISTORY_DIR")};
    const CommandRun shared = run(QStringList{QStringLiteral("share"), file} + shareToFolder(QStringLiteral("File"), to), {}, homeless);
    // Failing to record the history is only reported; the share itself worked, so the status stays
    // 0.
    EXPECT_EQ(shared.status, 0) << qPrintable(shared.err);
    EXPECT_TRUE(QFile::exists(QDir(to).filePath(QStringLiteral("capture.png"))));
    EXPECT_TRUE(shared.err.contains(QStringLiteral("cannot be recorded in the history: there is no home folder")))
        << qPrintable(shared.err);

    const CommandRun listed = run({QStringLiteral("history")}, {}, homeless);
    // Here reading the history is the whole job, so the same lack of a home folder is a failure.
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(listed.err.contains(QStringLiteral("no home folder"))) << qPrintable(listed.err);
}

// An empty or missing history archive is an empty history, without a word.
TEST_F(HostCommandLine, AnEmptyHistoryIsSaidPlainly)
{
    // The missing file has to come first: the second round creates the archive, which then stays
    // for the rest of the test.
    for (const bool emptyFile : {false, true}) {
        if (emptyFile) {
            QFile archive(folder(QStringLiteral("history")) + QStringLiteral("/ShareHistoryArchivedItems"));
            // Opening for writing creates a file of zero bytes, and the QFile closes at the end of
            // this block, before the command runs.
            ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        }
        const CommandRun listed = run({QStringLiteral("history")});
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out, QStringLiteral("Nothing has been shared yet.\n"));
        EXPECT_TRUE(listed.err.isEmpty()) << qPrintable(listed.err);
    }
}

// `outputs OUTPUT` and `help OUTPUT` list the keys with their kind and meaning.
TEST_F(HostCommandLine, ListsTheSettingsAnOutputsProfileStores)
{
    // Two commands and two spellings of the name must give the same listing.
    for (const QStringList &arguments : {QStringList{QStringLiteral("outputs"), QStringLiteral("ftp")},
                                         QStringList{QStringLiteral("help"), QStringLiteral("FTP")}}) {
        const CommandRun listed = run(arguments);
        EXPECT_EQ(listed.status, 0) << qPrintable(listed.err);
        // The heading shows the names in the output's own spelling, even when `ftp` was typed.
        EXPECT_TRUE(listed.out.startsWith(QStringLiteral("FTP\tFTP\tcom.velmarine.shareplugin.FTP\n"))) << qPrintable(listed.out);
        // The lines include the indent and the final colon, so the layout is pinned along with the
        // kind. The range for port agrees with the refusal of 0 and 70000 tested above.
        for (const QString &line : {QStringLiteral("  port (whole number from 1 to 65535): "),
                                    QStringLiteral("  host (text): "),
                                    QStringLiteral("  storePasswordInKeychain (true or false): ")})
            EXPECT_TRUE(listed.out.contains(line)) << qPrintable(line) << "\n" << qPrintable(listed.out);
    }
    const CommandRun unknown = run({QStringLiteral("outputs"), QStringLiteral("Nowhere")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no output \"Nowhere\""))) << qPrintable(unknown.err);
}

// What the host lists stays true: every key an output's default profile stores is among its
// settings, of the kind it stores it as.
TEST(HostProfileSettings, ListEveryKeyADefaultProfileStores)
{
    using Kind = qrx::host::QRXShareProfileSetting::Kind;
    const qrx::QRXSharingOutputManager outputs;
    for (const QString &identifier : outputs.allOutputIdentifiers()) {
        const qrx::QRXProfileClass *profileClass = outputs.profileClassFor(identifier);
        // A fatal check, since the pointer is used on the next line; it ends the test at the first
        // output that has no profile class.
        ASSERT_NE(profileClass, nullptr) << qPrintable(identifier);
        const qrx::QRXProfilePtr profile = profileClass->defaultProfile();
        ASSERT_NE(profile, nullptr) << qPrintable(identifier);
        const QList<qrx::host::QRXShareProfileSetting> settings = qrx::host::profileSettingsFor(identifier);
        const QVariantMap stored = profile->serializeToDictionary();
        // The comparison goes one way: a setting that is listed but absent from the default
        // profile is not reported.
        for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
            const auto setting = std::find_if(settings.cbegin(), settings.cend(),
                                              [&](const auto &each) { return each.key == entry.key(); });
            if (entry.key() == QLatin1String("guid"))
                continue;   // the profile's identity, not a setting
            // This must stop the test before the switch, which reads through the iterator; the end
            // iterator may not be dereferenced.
            ASSERT_NE(setting, settings.cend()) << qPrintable(identifier) << ": " << qPrintable(entry.key());
            // The type of the stored value decides which kind the list must give: a port stored as
            // an int has to be listed as a whole number.
            switch (entry.value().typeId()) {
            case QMetaType::QString:
                EXPECT_EQ(setting->kind, Kind::Text) << qPrintable(entry.key());
                break;
            case QMetaType::Bool:
                EXPECT_EQ(setting->kind, Kind::TrueFalse) << qPrintable(entry.key());
                break;
            // Both integer widths count as whole numbers, so a profile may store either.
            case QMetaType::Int:
            case QMetaType::LongLong:
                EXPECT_EQ(setting->kind, Kind::WholeNumber) << qPrintable(entry.key());
                break;
            // A value of another type, such as a list, a map or a double, must be marked as set by
            // the output.
            default:
                EXPECT_EQ(setting->kind, Kind::SetByTheOutput) << qPrintable(entry.key());
                break;
            }
        }
    }
}

} // namespace
