#include "QRXShareCommandLine.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Without a display the host still runs (lists, profiles, shares that show no window).
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qrxshare"));
    QApplication::setApplicationVersion(QStringLiteral(QRX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    qrx::host::QRXShareCommandLine commandLine(out, err);
    return commandLine.run(QApplication::arguments());
}
