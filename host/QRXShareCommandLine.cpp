#include "QRXShareCommandLine.h"

#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingProfileManager.h>

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace qrx::host {

namespace {

const char kUsage[] = R"(Usage: qrxshare COMMAND [OPTIONS]

Delivers screen captures to the outputs of the QRXSharing framework.

Commands:
  outputs                    List the outputs: identifier and name.
  profiles                   List the stored profiles: guid, output and whether it is valid.
  profiles remove GUID       Remove a stored profile (its credentials are signed out).
  help                       Show this help.

Options:
  --profiles-dir DIR         The folder of profile files (default: $QRX_PROFILES_DIR, else
                             $XDG_CONFIG_HOME/QRXSharing/Profiles).
  -h, --help                 Show this help.
  -v, --version              Show the version.
)";

} // namespace

QRXShareCommandLine::QRXShareCommandLine(QTextStream &out, QTextStream &err)
    : m_out(out)
    , m_err(err)
{
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_parser.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {{QStringLiteral("v"), QStringLiteral("version")}, QString()},
        {QStringLiteral("profiles-dir"), QString(), QStringLiteral("DIR")},
    });
}

QRXShareCommandLine::~QRXShareCommandLine() = default;

int QRXShareCommandLine::usage(int status)
{
    (status == 0 ? m_out : m_err) << kUsage;
    (status == 0 ? m_out : m_err).flush();
    return status;
}

QString QRXShareCommandLine::profilesFolder() const
{
    if (m_parser.isSet(QStringLiteral("profiles-dir")))
        return QDir(m_parser.value(QStringLiteral("profiles-dir"))).absolutePath();
    const QString fromEnvironment = qEnvironmentVariable("QRX_PROFILES_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QRXSharing/Profiles");
}

void QRXShareCommandLine::loadProfiles(QRXSharingProfileManager &manager) const
{
    manager.setSettingsPathOnDisk(QUrl::fromLocalFile(profilesFolder()));
    manager.loadProfiles();
}

int QRXShareCommandLine::run(const QStringList &arguments)
{
    if (!m_parser.parse(arguments)) {
        m_err << "qrxshare: " << m_parser.errorText() << "\n\n";
        return usage(2);
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        m_out << "qrxshare " << QRX_VERSION << Qt::endl;
        return 0;
    }
    const QStringList args = m_parser.positionalArguments();
    if (m_parser.isSet(QStringLiteral("help")) || (!args.isEmpty() && args.first() == QLatin1String("help")))
        return usage(0);
    if (args.isEmpty())
        return usage(2);

    const QString &command = args.first();
    if (command == QLatin1String("outputs"))
        return listOutputs();
    if (command == QLatin1String("profiles"))
        return profiles(args.mid(1));
    m_err << "qrxshare: unknown command \"" << command << "\"\n\n";
    return usage(2);
}

int QRXShareCommandLine::listOutputs()
{
    const QRXSharingOutputManager manager;
    const QStringList identifiers = manager.allOutputIdentifiers();
    if (identifiers.isEmpty())
        m_out << "No outputs are available.\n";
    for (const QString &identifier : identifiers)
        m_out << identifier << '\t' << manager.outputNameFor(identifier).value_or(QString()) << '\n';
    m_out.flush();
    return 0;
}

int QRXShareCommandLine::profiles(const QStringList &args)
{
    QRXSharingProfileManager manager;
    loadProfiles(manager);

    if (args.isEmpty()) {
        QList<QRXProfilePtr> all = manager.allProfiles();
        if (all.isEmpty()) {
            m_out << "No profiles are stored in " << profilesFolder() << ".\n";
            m_out.flush();
            return 0;
        }
        std::sort(all.begin(), all.end(), [&](const QRXProfilePtr &a, const QRXProfilePtr &b) {
            const QString ida = manager.identifierForProfileGuid(a->guid()).value_or(QString());
            const QString idb = manager.identifierForProfileGuid(b->guid()).value_or(QString());
            return ida != idb ? ida < idb : a->guid() < b->guid();
        });
        for (const QRXProfilePtr &profile : all) {
            m_out << profile->guid() << '\t' << manager.identifierForProfileGuid(profile->guid()).value_or(QString())
                  << '\t' << (profile->isValid() ? "valid" : "invalid") << '\n';
        }
        m_out.flush();
        return 0;
    }

    if (args.first() == QLatin1String("remove")) {
        if (args.size() != 2) {
            m_err << "qrxshare: profiles remove takes one GUID\n";
            return 2;
        }
        if (!manager.profileForGuid(args.at(1))) {
            m_err << "qrxshare: no profile " << args.at(1) << " in " << profilesFolder() << '\n';
            return 1;
        }
        manager.removeProfileWithProfileGuid(args.at(1));
        m_out << "Removed profile " << args.at(1) << '\n';
        m_out.flush();
        return 0;
    }
    m_err << "qrxshare: unknown profiles command \"" << args.first() << "\"\n\n";
    return usage(2);
}

} // namespace qrx::host
