// The least a process of the host's kind can take: it maps the Qt libraries the host maps (Core,
// Gui, Widgets, Network) and makes a QCoreApplication, then exits. benchmarks/startup.sh times it
// beside the host, so the host's figures can be read against what Qt's own start-up costs on the
// machine at the time.
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QWidget>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Referenced, never run: the linker keeps the libraries the host links.
    if (argc > 99) {
        QWidget widget;
        QNetworkRequest request;
    }
    return 0;
}
