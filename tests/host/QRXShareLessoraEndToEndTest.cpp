/*
 * Runs the real qrxshare program as a child process on a small temporary capture, and judges the
 * share only by its exit status and what it writes to standard error.
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXTestPrinters.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// qrxshare installs no cloud-account service: a Lessora share ends at once with the reason,
// rather than with a network message or after waiting for a sign-in nobody can finish.
TEST(HostLessoraEndToEnd, AShareWithoutACloudServiceExitsAtOnceSayingSo)
{
    QTemporaryDir work;
    const QString capture = work.filePath(QStringLiteral("lesson.mp4"));
    {
        // The inner scope closes the file, and so flushes it, before the child process reads it.
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video");
    }
    QProcessEnvironment environment = qrx::test::hostEnvironment(work.path(), false);
    // A fresh random name for each run keeps this share's relay apart from that of any other
    // qrxshare running at the time.
    environment.insert(QStringLiteral("QRX_URL_RELAY_NAME"),
                       QStringLiteral("qrxshare-test-relay-") + QUuid::createUuid().toString(QUuid::Id128));

    QProcess share;
    share.setProcessEnvironment(environment);
    share.start(qrx::test::kQrxshare,
                {QStringLiteral("share"), capture, QStringLiteral("--output"), QStringLiteral("Lessora")});
    ASSERT_TRUE(share.waitForFinished(30000));
    // Checked first because the exit code means something only after a normal exit.
    EXPECT_EQ(share.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(share.exitCode(), 1);
    const QString errors = QString::fromUtf8(share.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Unable to share"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("The cloud-account service is not available on this system.")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("network connection"))) << errors.toStdString();
}

} // namespace
