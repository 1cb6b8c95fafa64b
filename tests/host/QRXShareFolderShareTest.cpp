/*
 * Runs qrxshare's folder output as a real process and checks what it leaves in the target folder
 * and in the history. The fixture gives each test its own work folder and environment, and start()
 * launches the commands in them. One test waits for the copy's temporary file to appear, then
 * sends a signal; the other shares one capture twice under shifted clocks and reads both records
 * back through "history".
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// `qrxshare share` of a file to a folder, as a real process with a history and profiles of its own.
class HostFolderShare : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on
        // both folders.
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir().mkpath(out()));
        environment = qrx::test::hostEnvironment(work.path(), true);
        // The history test compares printed times of day; a fixed zone makes 12:00 given to
        // faketime come back as 12:00PM on a machine in whatever zone.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    }

    QString out() const { return work.filePath(QStringLiteral("out")); }

    // The output and its settings are all given on the command line, so no stored profile is
    // needed.
    QStringList shareArguments(const QString &file) const
    {
        return {QStringLiteral("share"), file, QStringLiteral("--output"), QStringLiteral("FileSystem"),
                QStringLiteral("--set"), QStringLiteral("fileNameOption=1"), QStringLiteral("--set"),
                QStringLiteral("folderOption=1"), QStringLiteral("--set"), QStringLiteral("fixedFolderPath=") + out()};
    }

    // A failed assertion here returns from this helper only, not from the calling test, so callers
    // still need checks of their own.
    void start(QProcess &process, const QString &program, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForStarted());
    }

    QStringList temporaryFiles() const
    {
        // The names begin with a dot, so without QDir::Hidden the list would stay empty and the
        // check after the signal would prove nothing.
        return QDir(out()).entryList({QStringLiteral(".qrx-copy-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir work;
    QProcessEnvironment environment;
};

// ---- a share ended by a signal in the middle of its copy ---------------------------------------

class HostFolderShareSignal : public HostFolderShare, public testing::WithParamInterface<int>
{
};

TEST_P(HostFolderShareSignal, LeavesNoTemporaryFileBehind)
{
    const int signalNumber = GetParam();
    // A large sparse capture: the copy writes all of it, long enough to be caught in the middle.
    const QString capture = work.filePath(QStringLiteral("capture.mov"));
    {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 256 << 20 is 268435456 bytes; resize sets that length without writing the data.
        ASSERT_TRUE(file.resize(qint64(256) << 20));
    }
    QProcess share;
    start(share, qrx::test::kQrxshare, shareArguments(capture));
    QElapsedTimer waited;
    waited.start();
    // Polls every 200 microseconds or so, to catch the file while the copy is still running, and
    // gives up after 20 s.
    while (temporaryFiles().isEmpty() && share.state() == QProcess::Running && waited.elapsed() < 20000)
        QThread::usleep(200);
    // Without this, a copy that never began would pass the check for leftovers below.
    ASSERT_FALSE(temporaryFiles().isEmpty()) << "the copy was not seen in progress";
    ASSERT_EQ(::kill(static_cast<pid_t>(share.processId()), signalNumber), 0);
    ASSERT_TRUE(share.waitForFinished(20000));

    // On Unix, CrashExit means that a signal ended the process. A handler that cleaned up and then
    // called exit() would be reported as NormalExit and fail here.
    EXPECT_EQ(share.exitStatus(), QProcess::CrashExit) << "it ends as the signal ends it";
    EXPECT_TRUE(temporaryFiles().isEmpty()) << qPrintable(temporaryFiles().join(QLatin1Char(' ')));
    // The final name must not appear either, as it would stand for a cut-off copy.
    EXPECT_FALSE(QFileInfo::exists(QDir(out()).filePath(QStringLiteral("capture.mov"))));
}

INSTANTIATE_TEST_SUITE_P(Signals, HostFolderShareSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &caseInfo) {
                             // The last branch names every other value SIGHUP, and test names must
                             // be unique, so a signal added to the list needs a branch here.
                             return std::string(caseInfo.param == SIGINT ? "SIGINT" : caseInfo.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// ---- a share on a clock set wrong ---------------------------------------------------------------

// A share dated outside 1932-2069 is recorded like any other, and so is the next one.
TEST_F(HostFolderShare, AShareDatedIn2070IsRecordedAndListed)
{
    const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
    if (faketime.isEmpty())
        GTEST_SKIP() << "faketime is not installed (scripts/packages.txt)";
    const QString capture = work.filePath(QStringLiteral("capture.png"));
    {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not much of a picture");
    }
    // The 2070 share goes first, so the 2024 one is recorded in a history that already holds a
    // later date. Both copy the same capture into the same folder, so the second becomes "capture
    // (1).png".
    for (const char *date : {"2070-03-01 12:00:00", "2024-05-01 08:00:00"}) {
        QProcess share;
        // faketime takes the date, then the program to run and that program's arguments.
        start(share, faketime, QStringList{QString::fromLatin1(date), qrx::test::kQrxshare}
                                   + shareArguments(capture));
        ASSERT_TRUE(share.waitForFinished(30000));
        EXPECT_EQ(share.exitCode(), 0) << qPrintable(QString::fromUtf8(share.readAllStandardError()));
    }
    QProcess history;
    start(history, qrx::test::kQrxshare, {QStringLiteral("history")});
    ASSERT_TRUE(history.waitForFinished(30000));
    const QString listed = QString::fromUtf8(history.readAllStandardOutput());
    const QString err = QString::fromUtf8(history.readAllStandardError());
    EXPECT_EQ(history.exitCode(), 0) << qPrintable(err);
    // Each record is one line, so two newlines mean that neither share was lost or listed twice.
    EXPECT_EQ(listed.count(QLatin1Char('\n')), 2) << qPrintable(listed) << qPrintable(err);
    EXPECT_TRUE(listed.contains(QLatin1String("March 1 at 12:00PM\tFile\tfile://") + out() + QLatin1String("/capture.png\n")))
        << qPrintable(listed);
    // The link is a URL, so the space in "capture (1).png" appears as %20 while the parentheses
    // stay as they are.
    EXPECT_TRUE(listed.contains(QLatin1String("May 1 at 8:00AM\tFile\tfile://") + out() + QLatin1String("/capture%20(1).png\n")))
        << qPrintable(listed);
}

} // namespace
