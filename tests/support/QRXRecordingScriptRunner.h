#pragma once

#include <QRXSharing/Platform/QRXScriptRunner.h>

#include <QList>
#include <QMutex>
#include <QStringList>

namespace qrx::test {

// A script runner for tests: records every script with the thread it ran on, answers the
// installation test (the scripts that begin "set doesExist to false") with whether the
// application is installed, and every other script with the next prepared answer (success once
// they run out). Install it with QRXRecordingScriptRunner::Scope.
class QRXRecordingScriptRunner : public QRXScriptRunner
{
public:
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        QRXRecordingScriptRunner &runner() { return *m_runner; }

    private:
        std::shared_ptr<QRXRecordingScriptRunner> m_runner;
    };

    struct Run
    {
        QString source;
        bool installationTest = false;
        bool onMainThread = false;
    };

    void setInstalled(bool installed);
    void setAnswers(const QList<QRXScriptResult> &answers);
    // The error dictionary of a script that failed with this number and these texts (empty: left out).
    static QRXScriptResult failure(qint64 number, const QString &description = {}, const QString &reason = {},
                                   const QString &briefMessage = {});

    QList<Run> runs() const;
    // The scripts other than installation tests, in order.
    QStringList scripts() const;
    qsizetype installationTests() const;

    QRXScriptResult run(const QString &source) override;

private:
    mutable QMutex m_mutex;
    bool m_installed = true;
    QList<QRXScriptResult> m_answers;
    QList<Run> m_runs;
};

} // namespace qrx::test
