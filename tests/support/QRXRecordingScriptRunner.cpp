/*
 * Stands in for the shared script runner, noting each script and returning prepared results
 * without executing anything. run() sorts scripts by their opening words into installation tests
 * and the rest, and the two kinds are answered separately. A mutex guards answers and record, so
 * scripts may come from a thread other than the test's.
 */
#include "QRXRecordingScriptRunner.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

namespace qrx::test {

QRXRecordingScriptRunner::Scope::Scope() : m_runner(std::make_shared<QRXRecordingScriptRunner>())
{
    QRXScriptRunner::setShared(m_runner);
}

QRXRecordingScriptRunner::Scope::~Scope()
{
    // The runner that was set before the scope is not put back; null is set instead.
    QRXScriptRunner::setShared(nullptr);
}

void QRXRecordingScriptRunner::setInstalled(bool installed)
{
    QMutexLocker lock(&m_mutex);
    m_installed = installed;
}

void QRXRecordingScriptRunner::setAnswers(const QList<QRXScriptResult> &answers)
{
    QMutexLocker lock(&m_mutex);
    // Replaces the queue, so answers left over from an earlier call are discarded.
    m_answers = answers;
}

QRXScriptResult QRXRecordingScriptRunner::failure(qint64 number, const QString &description, const QString &reason,
                                                  const QString &briefMessage)
{
    // The number is present in every failure, while an empty text leaves its key out entirely.
    QVariantMap info{{QString::fromLatin1(QRXAppleScriptErrorNumberKey), number}};
    if (!description.isEmpty())
        info.insert(QString::fromLatin1(QRXLocalizedDescriptionKey), description);
    if (!reason.isEmpty())
        info.insert(QString::fromLatin1(QRXLocalizedFailureReasonKey), reason);
    if (!briefMessage.isEmpty())
        info.insert(QString::fromLatin1(QRXAppleScriptErrorBriefMessageKey), briefMessage);
    return QRXScriptResult::failure(info);
}

QList<QRXRecordingScriptRunner::Run> QRXRecordingScriptRunner::runs() const
{
    QMutexLocker lock(&m_mutex);
    return m_runs;
}

QStringList QRXRecordingScriptRunner::scripts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const Run &run : m_runs) {
        if (!run.installationTest)
            result << run.source;
    }
    return result;
}

qsizetype QRXRecordingScriptRunner::installationTests() const
{
    QMutexLocker lock(&m_mutex);
    return std::count_if(m_runs.begin(), m_runs.end(), [](const Run &run) { return run.installationTest; });
}

QRXScriptResult QRXRecordingScriptRunner::run(const QString &source)
{
    QMutexLocker lock(&m_mutex);
    // This prefix must match how the installation scripts begin. If their wording changes, they
    // count as ordinary scripts and use up prepared answers.
    const bool installationTest = source.startsWith(QLatin1String("set doesExist to false"));
    // Recorded before an answer is chosen, with the thread check made on the caller's thread.
    m_runs.append({source, installationTest, QRXMainQueue::isMainThread()});
    // Both cases are successful runs; the script's output text tells whether the application is
    // installed.
    if (installationTest)
        return QRXScriptResult::success(m_installed ? QStringLiteral("true") : QStringLiteral("false"));
    if (m_answers.isEmpty())
        return QRXScriptResult::success(QString());
    // Each answer serves once: with two prepared, the third ordinary script gets an empty success.
    // Installation tests in between take none.
    return m_answers.takeFirst();
}

} // namespace qrx::test
