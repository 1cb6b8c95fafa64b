#include "QRXShareCommandLine.h"

#include <QRXSharing/QRXSharingOutputManager.h>

namespace qrx::host {

namespace {

const char kUsage[] = R"(Usage: qrxshare COMMAND [OPTIONS]

Delivers screen captures to the outputs of the QRXSharing framework.

Commands:
  outputs            List the outputs the framework offers: identifier and name.
  help               Show this help.

Options:
  -h, --help         Show this help.
  -v, --version      Show the version.
)";

} // namespace

QRXShareCommandLine::QRXShareCommandLine(QTextStream &out, QTextStream &err)
    : m_out(out)
    , m_err(err)
{
}

int QRXShareCommandLine::usage(int status)
{
    (status == 0 ? m_out : m_err) << kUsage;
    return status;
}

int QRXShareCommandLine::run(const QStringList &arguments)
{
    const QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return usage(2);
    const QString &command = args.first();
    if (command == QLatin1String("help") || command == QLatin1String("-h") || command == QLatin1String("--help"))
        return usage(0);
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        m_out << "qrxshare " << QRX_VERSION << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("outputs"))
        return listOutputs();
    m_err << "qrxshare: unknown command \"" << command << "\"\n\n";
    return usage(2);
}

int QRXShareCommandLine::listOutputs()
{
    const QRXSharingOutputManager manager;
    const QStringList identifiers = manager.allOutputIdentifiers();
    if (identifiers.isEmpty()) {
        m_out << "No outputs are available." << Qt::endl;
        return 0;
    }
    for (const QString &identifier : identifiers)
        m_out << identifier << '\t' << manager.outputNameFor(identifier).value_or(QString()) << '\n';
    m_out.flush();
    return 0;
}

} // namespace qrx::host
