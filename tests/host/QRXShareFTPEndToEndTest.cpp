/*
 * Runs qrxshare as separate processes to follow an FTP profile from its creation to an upload.
 * "profiles add" takes the password on standard input and prints a guid, "share" is given that
 * guid, and the result is read back from the test server's root folder. The processes share
 * nothing but the environment, whose folders lie in one temporary directory, so the add must
 * finish before the share starts. The second test breaks the way to the keychain and checks that
 * the add leaves nothing behind.
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXFTPTestServer.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The host stores an FTP profile whose password comes from standard input into the keychain, then
// shares through it. Needs the tests' private Secret Service (scripts/test.sh).
TEST(HostFTPEndToEnd, APasswordFromStandardInputReachesTheKeychainAndTheServer)
{
    // The add writes a real keychain entry, so the test runs only where the variable promises a
    // private service; elsewhere the entry could land in the keychain of the person running the
    // tests.
    if (qEnvironmentVariable("QRX_TEST_SECRET_SERVICE") != QLatin1String("private"))
        GTEST_SKIP() << "needs the private Secret Service of scripts/test.sh";
    qrx::test::QRXFTPTestServer server;
    ASSERT_TRUE(server.start()) << server.errorOutput().toStdString();
    QTemporaryDir work;
    const QString capture = work.filePath(QStringLiteral("capture.png"));
    {
        // The inner scope closes the file, which flushes it before another process reads it. 70000
        // bytes is more than 64 KiB (65536), so an upload cut off after one block of that size
        // fails the comparison at the end.
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(70000, 'x'));
    }
    QProcessEnvironment environment = qrx::test::hostEnvironment(work.path(), false);
    const QString host = qrx::test::kQrxshare;

    QProcess add;
    add.setProcessEnvironment(environment);
    add.start(host, {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"),
                     QStringLiteral("--set"), QStringLiteral("host=127.0.0.1"),
                     QStringLiteral("--set"), QStringLiteral("port=%1").arg(server.port()),
                     QStringLiteral("--set"), QStringLiteral("path=/"),
                     QStringLiteral("--set"), QStringLiteral("userName=%1").arg(QLatin1String(server.writerName)),
                     QStringLiteral("--set"), QStringLiteral("clipboardOption=1")});
    // The newline ends the password, and closing the channel then gives the host end of input, so
    // it cannot wait for more.
    add.write(QByteArray(server.writerPassword) + '\n');
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    // Fatal, because everything below depends on the guid that a successful add prints.
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    const QString guid = QString::fromUtf8(add.readAllStandardOutput()).trimmed();
    // The password is nowhere in the profile file.
    const QStringList files = QDir(work.filePath(QStringLiteral("profiles"))).entryList(QDir::Files);
    // Exactly one file means that first() is the profile just added; on an empty list first()
    // would not be valid.
    ASSERT_EQ(files.size(), 1);
    QFile stored(work.filePath(QStringLiteral("profiles/")) + files.first());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains(server.writerPassword));

    QProcess share;
    share.setProcessEnvironment(environment);
    // No password is passed here, neither as an argument nor on standard input, so the login has
    // to use what the add stored.
    share.start(host, {QStringLiteral("share"), capture, QStringLiteral("--profile"), guid});
    ASSERT_TRUE(share.waitForFinished(60000));
    EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    // The output's link goes to the clipboard only; the host prints it, as for every output.
    const QUrl link(QString::fromUtf8(share.readAllStandardOutput()).trimmed());
    EXPECT_EQ(link.scheme(), QLatin1String("ftp"));
    EXPECT_EQ(link.host(), QLatin1String("127.0.0.1"));
    EXPECT_EQ(link.port(), server.port());
    EXPECT_TRUE(link.path().endsWith(QLatin1String("/capture.png"))) << link.toString().toStdString();
    // Looks at the server's own copy, so an exit status of 0 and a plausible link are not enough
    // to pass.
    QFile uploaded(server.root() + QStringLiteral("/capture.png"));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), QByteArray(70000, 'x'));

    // A password on the command line is refused outright.
    QProcess refused;
    refused.setProcessEnvironment(environment);
    refused.start(host, {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"),
                         QStringLiteral("--set"), QStringLiteral("password=leak")});
    ASSERT_TRUE(refused.waitForFinished(30000));
    // Status 2 sets this refusal apart from the failure to save a password, which ends with 1 in
    // the next test.
    EXPECT_EQ(refused.exitCode(), 2);
}

// Without a Secret Service the password cannot be kept: "profiles add" says why, exits non-zero and
// leaves no profile that could not share.
TEST(HostFTPEndToEnd, WithoutAKeychainNoProfileIsStored)
{
    QTemporaryDir work;
    QProcessEnvironment environment = qrx::test::hostEnvironment(work.path(), false);
    // Nothing creates "no-bus" in the new folder, so a connection to this address fails. It
    // replaces an inherited address, which keeps the test independent of a keychain that is
    // running.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + work.filePath(QStringLiteral("no-bus")));
    const QString host = qrx::test::kQrxshare;

    QProcess add;
    add.setProcessEnvironment(environment);
    add.start(host, {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("FTP"), QStringLiteral("--set"),
                     QStringLiteral("host=ftp.example.org"), QStringLiteral("--set"), QStringLiteral("userName=ann")});
    add.write("s3cret\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    EXPECT_EQ(add.exitCode(), 1);
    // A caller that takes standard output as the guid must get nothing when the add fails.
    EXPECT_TRUE(add.readAllStandardOutput().isEmpty());   // no guid
    const QByteArray errors = add.readAllStandardError();
    EXPECT_TRUE(errors.contains("The password could not be saved in the keychain.")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("locked or not running")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("s3cret"));
    // entryList is also empty for a folder that does not exist, so this holds whether or not the
    // host created "profiles" before it failed.
    EXPECT_TRUE(QDir(work.filePath(QStringLiteral("profiles"))).entryList(QDir::Files).isEmpty());

    // A new process reads the same folder, which shows that the failed add is invisible to later
    // commands too.
    QProcess list;
    list.setProcessEnvironment(environment);
    list.start(host, {QStringLiteral("profiles")});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_TRUE(list.readAllStandardOutput().startsWith("No profiles are stored"));
}

} // namespace
