#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace qrx {

// The outcome of one script: its result in the engine's source form ("true" for the boolean
// true), or the engine's error dictionary ("NSAppleScriptErrorNumber",
// "NSAppleScriptErrorMessage", "NSAppleScriptErrorBriefMessage").
class QRXScriptResult
{
public:
    static QRXScriptResult success(QString value);
    static QRXScriptResult failure(QVariantMap errorInfo);

    bool succeeded() const { return m_succeeded; }
    const QString &value() const { return m_value; }
    const QVariantMap &errorInfo() const { return m_errorInfo; }
    // Whether the script answered the boolean true.
    bool isTrue() const { return m_succeeded && m_value == QLatin1String("true"); }

private:
    bool m_succeeded = false;
    QString m_value;
    QVariantMap m_errorInfo;
};

// Runs AppleScript source synchronously on the calling thread. The process-wide runner uses the
// system's script engine ("osascript" on the PATH); where there is none, every script answers
// the application-not-installed error. Tests install a runner of their own.
class QRXScriptRunner
{
public:
    virtual ~QRXScriptRunner() = default;

    virtual QRXScriptResult run(const QString &source) = 0;

    static std::shared_ptr<QRXScriptRunner> shared();
    // A null pointer restores the system's runner.
    static void setShared(std::shared_ptr<QRXScriptRunner> runner);

    // The error dictionary meaning "the target application is not installed": an empty
    // description, an empty failure reason and the error number 5001.
    static QVariantMap applicationNotInstalledErrorInfo();
    static constexpr qint64 ApplicationNotInstalledErrorNumber = 5001;
};

// The runner on the "osascript" command, which reads the script from its standard input.
class QRXOsascriptRunner : public QRXScriptRunner
{
public:
    QRXScriptResult run(const QString &source) override;
};

} // namespace qrx
