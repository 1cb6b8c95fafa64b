#include "QRXShareCommandLine.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/QRXSharingApplication.h>

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// A share ended by Ctrl-C, kill or a closed terminal takes the half copy it was making along, then
// ends as the signal would have ended it.
void endOnSignal(int signalNumber)
{
    qrx::QRXSharingApplication::removeTemporaryFilesOfCopiesInProgress();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void removeHalfCopiesOnSignals()
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;   // ignored (nohup, a background job): it stays ignored
        struct sigaction action {};
        action.sa_handler = endOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

QtMessageHandler previousHandler = nullptr;

void dropPlatformWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (type != QtFatalMsg
        && (category == QLatin1String("qt.qpa.xcb") || category == QLatin1String("qt.qpa.plugin")
            || category == QLatin1String("qt.qpa.wayland")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char *argv[])
{
    removeHalfCopiesOnSignals();
    // Arguments may name files whose names are not UTF-8: decoded so that they name them still.
    const auto argumentsOf = [](int count, char **values) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(qrx::QRXFileName::decode(values[i]));
        return list;
    };
    const QStringList arguments = argumentsOf(argc, argv);

    // Only the commands that may show windows start the GUI: the others run on a QCoreApplication.
    // Without a display the host still runs them (shares that show no window) on the minimal
    // platform, which starts no font database.
    // A display that cannot be opened (a stale DISPLAY) falls back to the minimal platform too:
    // the commands then say that they have no display instead of Qt aborting the process.
    std::unique_ptr<QCoreApplication> app;
    if (qrx::host::QRXShareCommandLine::needsWidgets(arguments)) {
        const bool displayNamed = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
        if (!displayNamed && !platformChosen)
            qputenv("QT_QPA_PLATFORM", "minimal");
        if (displayNamed && !platformChosen) {
            const QByteArray platforms = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;minimal" : "wayland;xcb;minimal";
            qputenv("QT_QPA_PLATFORM", platforms);
            // Qt's lines about the display it could not open; the command says it in its own words.
            previousHandler = qInstallMessageHandler(dropPlatformWarnings);
        }
        app = std::make_unique<QApplication>(argc, argv);
        if (displayNamed && !platformChosen) {
            qInstallMessageHandler(previousHandler);
            // The host's children (an output's helper programs) see the environment as it was.
            qunsetenv("QT_QPA_PLATFORM");
        }
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("qrxshare"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    qrx::host::QRXShareCommandLine commandLine(out, err);
    // What is left once Qt took its own options (as QCoreApplication::arguments() has it).
    return commandLine.run(argumentsOf(argc, argv));
}
