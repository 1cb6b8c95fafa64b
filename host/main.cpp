#include "QRXShareCommandLine.h"

#include <QRXSharing/QRXSharingApplication.h>

#include <QApplication>

#include <csignal>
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

} // namespace

int main(int argc, char *argv[])
{
    removeHalfCopiesOnSignals();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Only the commands that may show windows start the GUI: the others run on a QCoreApplication.
    // Without a display the host still runs them (shares that show no window) on the minimal
    // platform, which starts no font database.
    std::unique_ptr<QCoreApplication> app;
    if (qrx::host::QRXShareCommandLine::needsWidgets(arguments)) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "minimal");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("qrxshare"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    qrx::host::QRXShareCommandLine commandLine(out, err);
    return commandLine.run(QCoreApplication::arguments());
}
