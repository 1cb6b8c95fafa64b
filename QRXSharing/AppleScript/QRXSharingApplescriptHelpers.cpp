#include "QRXSharingApplescriptHelpers.h"

#include "QRXAppleScriptString.h"

#include <QRXSharing/Platform/QRXScriptRunner.h>

#include <QStringList>

namespace qrx {

namespace {

// One shell word holding the text.
QString shellSingleQuoted(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

bool QRXSharingApplescriptHelpers::isApplicationInstalled(const QString &applicationName)
{
    if (qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"))
        return true;
    for (const QChar c : applicationName) {
        if (c.category() == QChar::Other_Control)
            return false;
    }

    // The name passes three layers: a string in the nested one-line script, that script as one
    // shell word, and the shell command as a string in the outer script. Each layer quotes what
    // it is given, so no name can change what runs.
    const QString nested = QStringLiteral("exists application ") + QRXAppleScriptString::literal(applicationName);
    const QString command = QStringLiteral("osascript -e ") + shellSingleQuoted(nested);
    const QStringList lines = {
        QStringLiteral("set doesExist to false"),
        QStringLiteral("try"),
        QStringLiteral("do shell script ") + QRXAppleScriptString::literal(command),
        QStringLiteral("set doesExist to true"),
        QStringLiteral("end try"),
        QStringLiteral("return doesExist"),
    };
    QString source;
    for (const QString &line : lines)
        source += line + QStringLiteral(" \n");
    return QRXScriptRunner::shared()->run(source).isTrue();
}

QVariantMap QRXSharingApplescriptHelpers::uninstalledErrorDictionary()
{
    return QRXScriptRunner::applicationNotInstalledErrorInfo();
}

} // namespace qrx
