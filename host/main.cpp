#include "QRXShareCommandLine.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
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
