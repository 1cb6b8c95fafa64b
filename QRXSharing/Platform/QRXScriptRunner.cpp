/*
 * Feeds AppleScript source to the osascript command and turns what the process leaves behind into
 * a result: standard output becomes the value, standard error becomes an error dictionary. Callers
 * take the process-wide runner from shared(), which creates the osascript one on first use, and
 * call run(), which blocks until the script ends. The runner pointer is the only shared state and
 * is guarded by a mutex; the mutex is not held while a script runs.
 */
#include "QRXScriptRunner.h"

#include "QRXError.h"

#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace qrx {

namespace {

QMutex g_runnerMutex;
std::shared_ptr<QRXScriptRunner> g_runner;

// "12:20: execution error: Message. (-1728)" -> the message and the number.
QVariantMap errorInfoFromDiagnostics(const QString &diagnostics)
{
    // The lazy message group and the end anchor make only the last parenthesised number count:
    // "Failed (1) (-50)" gives "Failed (1)" and -50. Text without such a number is kept whole,
    // with the number -1.
    static const QRegularExpression numbered(QStringLiteral("^(?:\\d+:\\d+: )?(?:[a-z ]+ error: )?(.*?)\\s*\\((-?\\d+)\\)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString text = diagnostics.trimmed();
    QVariantMap info;
    const QRegularExpressionMatch match = numbered.match(text);
    const QString message = match.hasMatch() ? match.captured(1) : text;
    info.insert(QString::fromLatin1(QRXAppleScriptErrorMessageKey), message);
    // The engine gives one message; it is also the brief message the outputs show as the reason.
    info.insert(QString::fromLatin1(QRXAppleScriptErrorBriefMessageKey), message);
    info.insert(QString::fromLatin1(QRXAppleScriptErrorNumberKey), match.hasMatch() ? match.captured(2).toLongLong() : qint64(-1));
    return info;
}

} // namespace

QRXScriptResult QRXScriptResult::success(QString value)
{
    QRXScriptResult result;
    result.m_succeeded = true;
    result.m_value = std::move(value);
    return result;
}

QRXScriptResult QRXScriptResult::failure(QVariantMap errorInfo)
{
    QRXScriptResult result;
    result.m_errorInfo = std::move(errorInfo);
    return result;
}

std::shared_ptr<QRXScriptRunner> QRXScriptRunner::shared()
{
    QMutexLocker lock(&g_runnerMutex);
    // Also true after setShared() was given null, so the next call builds a new default runner.
    // Callers get their own reference, so replacing the runner does not destroy one still running
    // a script.
    if (!g_runner)
        g_runner = std::make_shared<QRXOsascriptRunner>();
    return g_runner;
}

void QRXScriptRunner::setShared(std::shared_ptr<QRXScriptRunner> runner)
{
    QMutexLocker lock(&g_runnerMutex);
    g_runner = std::move(runner);
}

QVariantMap QRXScriptRunner::applicationNotInstalledErrorInfo()
{
    return {
        {QString::fromLatin1(QRXLocalizedDescriptionKey), QString()},
        {QString::fromLatin1(QRXLocalizedFailureReasonKey), QString()},
        {QString::fromLatin1(QRXAppleScriptErrorNumberKey), ApplicationNotInstalledErrorNumber},
    };
}

QRXScriptResult QRXOsascriptRunner::run(const QString &source)
{
    const QString engine = QStandardPaths::findExecutable(QStringLiteral("osascript"));
    if (engine.isEmpty())
        return QRXScriptResult::failure(applicationNotInstalledErrorInfo());

    QProcess process;
    // "-s s": results in source form, so the boolean true reads "true".
    process.start(engine, {QStringLiteral("-s"), QStringLiteral("s")});
    if (!process.waitForStarted())
        return QRXScriptResult::failure(applicationNotInstalledErrorInfo());
    process.write(source.toUtf8());
    // The end of input tells osascript that the script is complete; without it, both processes
    // would wait for each other forever.
    process.closeWriteChannel();
    process.waitForFinished(-1);   // scripts may legitimately wait for the application they drive
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QRXScriptResult::failure(errorInfoFromDiagnostics(QString::fromUtf8(process.readAllStandardError())));
    QString value = QString::fromUtf8(process.readAllStandardOutput());
    // Only the one line end that osascript adds is removed: "true\n" becomes "true", which
    // isTrue() compares exactly.
    if (value.endsWith(QLatin1Char('\n')))
        value.chop(1);
    return QRXScriptResult::success(value);
}

} // namespace qrx
