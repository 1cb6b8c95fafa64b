#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace qrx::test {

// How one `qrxshare` command ended: its exit status (-1 when it did not exit normally) and what it
// wrote.
struct CommandRun
{
    int status = -1;
    QString out;
    QString err;
};

inline const QString kQrxshare = QStringLiteral(QRX_BINARY_DIR "/host/qrxshare");

// This process's environment with qrxshare's profiles, history and user defaults in the folder
// `work`; `headless`: with no display either (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
inline QProcessEnvironment hostEnvironment(const QString &work, bool headless)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (headless) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("QRX_PROFILES_DIR"), work + QStringLiteral("/profiles"));
    environment.insert(QStringLiteral("QRX_HISTORY_DIR"), work + QStringLiteral("/history"));
    environment.insert(QStringLiteral("QRX_USER_DEFAULTS"), work + QStringLiteral("/defaults.plist"));
    return environment;
}

// Runs the program with the arguments in the environment, with nothing on its standard input, and
// waits for it (30 s at the most; then it is killed).
inline CommandRun runCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << "qrxshare did not finish";
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Runs the build tree's qrxshare with the arguments, as runCommand does.
inline CommandRun runQrxshare(const QStringList &arguments, const QProcessEnvironment &environment)
{
    return runCommand(kQrxshare, arguments, environment);
}

} // namespace qrx::test
