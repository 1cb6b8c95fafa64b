#pragma once

#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace qrx {
class QRXSharingOutputManager;
class QRXSharingProfileManager;
} // namespace qrx

namespace qrx::host {

// The host stand-in's commands. run() returns the process exit status: 0 success, 1 failure of the
// work, 2 bad usage.
class QRXShareCommandLine
{
public:
    QRXShareCommandLine(QTextStream &out, QTextStream &err);
    ~QRXShareCommandLine();

    int run(const QStringList &arguments);

    // Whether the command may show windows (share, preferences) and so needs a QApplication; the
    // others run on a QCoreApplication, with no GUI platform to start.
    static bool needsWidgets(const QStringList &arguments);

    // The profile folder: --profiles-dir, else $QRX_PROFILES_DIR, else "<XDG config>/QRXSharing/Profiles".
    QString profilesFolder() const;
    // The share history's folder: $QRX_HISTORY_DIR, else "<XDG data>/QRXSharing"; empty without
    // either and without a home folder.
    static QString historyFolder();
    // Whether windows can be shown to anybody (a real display, not the offscreen platform).
    static bool hasDisplay();
    // Why there is none: the named display cannot be opened, or none is named.
    static QString displayFailure();

private:
    static void setUpParser(QCommandLineParser &parser);
    int usage(int status);
    int listOutputs();
    // `outputs OUTPUT`: the output's names and the settings its profile stores.
    int describeOutput(const QStringList &args);
    int profiles(const QStringList &args);
    int addProfile(QRXSharingProfileManager &profiles, const QStringList &args);
    int share(const QStringList &files);
    int preferences();
    int openUrl(const QStringList &args);
    int history();

    // The identifier of an output given by any name `outputs` prints, in any case; empty if none.
    QString resolveOutput(const QRXSharingOutputManager &outputs, const QString &nameOrIdentifier) const;
    // The identifier of the one OUTPUT a command takes; empty (the usage error said) otherwise.
    QString outputArgument(const QRXSharingOutputManager &outputs, const QStringList &args, const char *command);
    // A new profile of the output: its defaults with the --set values on top.
    QRXProfilePtr makeProfile(const QRXSharingOutputManager &outputs, const QString &identifier, QString *failure) const;

    // Loads the stored profiles into a profile manager on the profile folder.
    void loadProfiles(QRXSharingProfileManager &manager) const;

    QTextStream &m_out;
    QTextStream &m_err;
    QCommandLineParser m_parser;
};

} // namespace qrx::host
