#pragma once

#include <QStringList>
#include <QTextStream>

namespace qrx::host {

// The host stand-in's commands. run() returns the process exit status.
class QRXShareCommandLine
{
public:
    QRXShareCommandLine(QTextStream &out, QTextStream &err);

    int run(const QStringList &arguments);

private:
    int usage(int status);
    int listOutputs();

    QTextStream &m_out;
    QTextStream &m_err;
};

} // namespace qrx::host
