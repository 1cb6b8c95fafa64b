/*
 * Parses the qrxshare arguments, runs the one command they name and returns its exit status.
 * Results go to m_out and complaints to m_err, both supplied by the caller. Commands that name an
 * output look it up through resolveOutput(), and both share and profiles add build a profile from
 * the output's defaults plus the --set values. share and preferences install an authentication
 * host and a URL relay, so that a browser redirect can reach a waiting sign-in. share takes its
 * files one after another, waits in an event loop until the current one has an outcome, and keeps
 * the highest status seen.
 */
#include "QRXShareCommandLine.h"

#include "QRXShareAuthenticationHost.h"
#include "QRXShareHostWindow.h"
#include "QRXSharePasswordPrompt.h"
#include "QRXSharePreferencesWindow.h"
#include "QRXShareProgressReporter.h"
#include "QRXShareProfileSettings.h"
#include "QRXShareUrlRelay.h"

#include <QRXSharing/ShareHistory/ShareHistoryArchiver.h>
#include <QRXSharing/ShareHistory/ShareHistoryItemModel.h>

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>
#include <QRXSharing/QRXSharingApplication.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingProfileManager.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace qrx::host {

namespace {

// usage(0) prints this text instead of help generated by QCommandLineParser, whose options are
// declared with empty descriptions. A change to an option, a command or an exit status therefore
// has to be made here by hand too.
const char kUsage[] = R"(Usage: qrxshare COMMAND [OPTIONS]

Delivers screen captures to the outputs of the QRXSharing framework.

Commands:
  share FILE...              Share captures through a stored profile (--profile) or a new
                             profile of an output (--output, with --set). Prints the link of
                             each shared capture; exit status 1 when a share failed, 3 when
                             it was cancelled.
  history                    List past shares, newest first: date, destination and link.
  preferences                Open the preferences window: outputs, their profiles and settings.
  open-url URL               Hand a sign-in redirect to the running qrxshare (the browser does
                             this through the desktop entry that scripts/setup.sh installs).
  outputs                    List the outputs: the name to type, the displayed name and the
                             identifier (--output and profiles add take any of them, in any case).
  outputs OUTPUT             List the settings the output's profile stores: key, kind, meaning.
  profiles                   List the stored profiles: guid, output and whether it is valid.
  profiles add OUTPUT        Store a new profile of the output (with --set); prints its guid.
                             Outputs with a password (FTP) ask for it, or read one line from
                             standard input; it goes to the keychain, never to the file.
  profiles remove GUID       Remove a stored profile (its credentials are signed out).
  help [OUTPUT]              Show this help, or the settings of the output (as outputs OUTPUT).

Options:
  --profile GUID             Share through this stored profile.
  --output OUTPUT            The output, by any name qrxshare outputs prints (FileSystem, File,
                             com.velmarine.shareplugin.FileSystem), in any case.
  --set KEY=VALUE            A profile setting, on top of the output's defaults; repeatable.
                             The keys and the kinds of their values: qrxshare outputs OUTPUT.
                             An unknown key or a value not of its key's kind is refused.
  --title TEXT               The capture's title (default: the file's name).
  --profiles-dir DIR         The folder of profile files (default: $QRX_PROFILES_DIR, else
                             $XDG_CONFIG_HOME/QRXSharing/Profiles).
  -h, --help                 Show this help.
  -v, --version              Show the version.

Environment:
  QRX_PROFILES_DIR           The folder of profile files (else $XDG_CONFIG_HOME/QRXSharing/Profiles,
                             XDG_CONFIG_HOME being $HOME/.config when not set).
  QRX_USER_DEFAULTS          The user defaults file (else $XDG_CONFIG_HOME/QRXSharing/UserDefaults.plist).
  QRX_HISTORY_DIR            The share history's folder (else $XDG_DATA_HOME/QRXSharing,
                             XDG_DATA_HOME being $HOME/.local/share when not set).
  DISPLAY, WAYLAND_DISPLAY   The display windows go to; without one, shares that show no window
                             still run.
  XDG_RUNTIME_DIR, TMPDIR    Where the sign-in relay's socket is made (else /tmp).

Exit status:
  0 success, 1 the work failed (a share, a profile, a missing display), 2 bad usage (unknown
  command, option, output or setting), 3 a share was cancelled.

Examples:
  qrxshare share capture.png --output FileSystem --set fileNameOption=1 \
      --set folderOption=1 --set fixedFolderPath=$HOME/Captures
  qrxshare profiles add FileSystem --set fileNameOption=1
  qrxshare outputs FTP
)";

const QString kIdentifierPrefix = QStringLiteral("com.velmarine.shareplugin.");

// The identifier without its common prefix: "FileSystem".
QString shortOutputName(const QString &identifier)
{
    // An identifier without the prefix comes back whole, so such an output can still be listed and
    // typed.
    return identifier.startsWith(kIdentifierPrefix) ? identifier.mid(kIdentifierPrefix.size()) : identifier;
}

// Without a display nobody can answer a window an output shows: such a window is closed at once
// and the share reported as needing a display.
class HeadlessWindowGuard : public QObject
{
public:
    // With a display the filter is not installed, so windowRefused() stays false and windows open
    // as usual. Without one it is put on the application object, where it sees the events of all
    // widgets. QObject removes it when the guard is destroyed.
    HeadlessWindowGuard()
    {
        m_headless = !QRXShareCommandLine::hasDisplay();
        if (m_headless)
            qApp->installEventFilter(this);
    }
    bool windowRefused() const { return m_windowRefused; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Child widgets receive Show events as well; isWindow() picks out the top-level ones,
        // which are what would wait for a user.
        if (event->type() == QEvent::Show && widget && widget->isWindow()) {
            m_windowRefused = true;
            // The closing is queued because the window is still in the middle of being shown. It
            // may be deleted before the queued call runs, and the QPointer is then null, so
            // neither branch does anything.
            QPointer<QWidget> window(widget);
            QMetaObject::invokeMethod(
                qApp,
                [window] {
                    // reject() ends a dialog's own exec() with the Rejected result, so an output
                    // waiting on the dialog goes on as if the user had dismissed it.
                    if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                        dialog->reject();
                    else if (window)
                        window->close();
                },
                Qt::QueuedConnection);
        }
        // The Show event is let through; the window is taken down afterwards by the queued call.
        return false;
    }

private:
    bool m_headless = false;
    // Set once a window has tried to open and not cleared again, which is why share() makes a new
    // guard for each capture.
    bool m_windowRefused = false;
};

// The outcome as the host window shows it.
QString outcomeText(const QRXShareProgressReporter &reporter)
{
    // Pending is treated like Cancelled, because the wait in share() can also end without an
    // outcome, for example when the application quits.
    switch (reporter.outcome()) {
    case QRXShareProgressReporter::Outcome::Succeeded:
        return reporter.message() ? reporter.message()->toHtml() : QStringLiteral("Done.");
    case QRXShareProgressReporter::Outcome::Failed: {
        // The result is HTML, so both error texts are escaped: a "<" in a file name or server
        // reply would otherwise be read as markup. A failure without an error object falls back to
        // a default QRXError.
        const QRXError error = reporter.error().value_or(QRXError());
        return QStringLiteral("<b>%1</b><br>%2").arg(error.localizedDescription().toHtmlEscaped(),
                                                     error.localizedFailureReason().toHtmlEscaped());
    }
    case QRXShareProgressReporter::Outcome::Cancelled:
    case QRXShareProgressReporter::Outcome::Pending:
        break;
    }
    return QStringLiteral("Cancelled.");
}

} // namespace

void QRXShareCommandLine::setUpParser(QCommandLineParser &parser)
{
    // Lets options follow the command and its files, as in "share capture.png --output
    // FileSystem". After a bare "--" the parser takes the rest as positional, which is how a file
    // whose name starts with a dash can be given.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Help and version are declared as ordinary options, so the parser does not act on them
    // itself. run() decides what they print and which exit status they give.
    parser.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {{QStringLiteral("v"), QStringLiteral("version")}, QString()},
        {QStringLiteral("profiles-dir"), QString(), QStringLiteral("DIR")},
        {QStringLiteral("profile"), QString(), QStringLiteral("GUID")},
        {QStringLiteral("output"), QString(), QStringLiteral("OUTPUT")},
        {QStringLiteral("set"), QString(), QStringLiteral("KEY=VALUE")},
        {QStringLiteral("title"), QString(), QStringLiteral("TEXT")},
    });
}

QRXShareCommandLine::QRXShareCommandLine(QTextStream &out, QTextStream &err)
    : m_out(out)
    , m_err(err)
{
    setUpParser(m_parser);
}

// Tells from the arguments alone whether the command may show windows. Being static and using its
// own parser, it can be asked before a QRXShareCommandLine exists. Arguments that do not parse
// give false, since run() then prints a complaint and stops; so do --help and --version, even next
// to share.
bool QRXShareCommandLine::needsWidgets(const QStringList &arguments)
{
    QCommandLineParser parser;
    setUpParser(parser);
    if (!parser.parse(arguments) || parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help")))
        return false;
    const QStringList args = parser.positionalArguments();
    return !args.isEmpty() && (args.first() == QLatin1String("share") || args.first() == QLatin1String("preferences"));
}

QRXShareCommandLine::~QRXShareCommandLine() = default;

// Returns the status it was given, so that a command can end with "return usage(2)". The full text
// is printed for status 0, and other statuses get a one-line hint on m_err after the caller's own
// message.
int QRXShareCommandLine::usage(int status)
{
    if (status == 0) {
        m_out << kUsage;
        m_out.flush();
    } else {
        // The line saying what is wrong came first; the help is one option away.
        m_err << "See qrxshare --help.\n";
        m_err.flush();
    }
    return status;
}

// The --profiles-dir option wins over QRX_PROFILES_DIR, and an empty variable counts as unset.
// Relative folders are resolved against the working directory: "p" given in /tmp becomes /tmp/p.
// The result is also quoted in messages, so the user sees which folder was searched.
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
    // The folder must be set first, as loadProfiles() takes no path of its own.
    manager.setSettingsPathOnDisk(QUrl::fromLocalFile(profilesFolder()));
    manager.loadProfiles();
}

// Commands receive the words after their name as a list, while option values stay in m_parser and
// are read there by whichever command needs them. run() must therefore have parsed the arguments
// before another method looks at an option.
int QRXShareCommandLine::run(const QStringList &arguments)
{
    if (!m_parser.parse(arguments)) {
        m_err << "qrxshare: " << m_parser.errorText() << '\n';
        return usage(2);
    }
    // Tested first, so --version wins over --help and over any command on the same line.
    if (m_parser.isSet(QStringLiteral("version"))) {
        m_out << "qrxshare " << QRX_VERSION << Qt::endl;
        return 0;
    }
    const QStringList args = m_parser.positionalArguments();
    // Has to come before the general help test below, which would match "help FTP" too and print
    // the whole usage instead of that output's settings.
    if (!args.isEmpty() && args.first() == QLatin1String("help") && args.size() > 1)
        return describeOutput(args.mid(1));
    if (m_parser.isSet(QStringLiteral("help")) || (!args.isEmpty() && args.first() == QLatin1String("help")))
        return usage(0);
    if (args.isEmpty()) {
        m_err << "qrxshare: no command given\n";
        return usage(2);
    }

    const QString &command = args.first();
    // Commands that take no arguments refuse them rather than ignore them.
    for (const char *alone : {"history", "preferences"}) {
        if (command == QLatin1String(alone) && args.size() > 1) {
            m_err << "qrxshare: " << alone << " takes no arguments, not \"" << args.mid(1).join(u' ') << "\"\n";
            return usage(2);
        }
    }
    if (command == QLatin1String("share"))
        return share(args.mid(1));
    if (command == QLatin1String("outputs"))
        return args.size() > 1 ? describeOutput(args.mid(1)) : listOutputs();
    if (command == QLatin1String("history"))
        return history();
    if (command == QLatin1String("preferences"))
        return preferences();
    if (command == QLatin1String("open-url"))
        return openUrl(args.mid(1));
    if (command == QLatin1String("profiles"))
        return profiles(args.mid(1));
    m_err << "qrxshare: unknown command \"" << command << "\"\n";
    return usage(2);
}

// Prints tab-separated columns, one output a line, in the order the manager gives them. An empty
// list is not an error: a sentence is printed and the status is still 0.
int QRXShareCommandLine::listOutputs()
{
    const QRXSharingOutputManager manager;
    const QStringList identifiers = manager.allOutputIdentifiers();
    if (identifiers.isEmpty())
        m_out << "No outputs are available.\n";
    // The name to type first, then the output's name and its identifier (both accepted too).
    for (const QString &identifier : identifiers)
        m_out << shortOutputName(identifier) << '\t' << manager.outputNameFor(identifier).value_or(QString()) << '\t'
              << identifier << '\n';
    m_out.flush();
    return 0;
}

// Turns the single OUTPUT word of a command into an identifier. An empty result means that the
// complaint has already been printed, so callers just return 2. The command parameter is used for
// the text of that complaint and nothing else.
QString QRXShareCommandLine::outputArgument(const QRXSharingOutputManager &outputs, const QStringList &args,
                                           const char *command)
{
    if (args.size() != 1) {
        m_err << "qrxshare: " << command << " takes one OUTPUT\n";
        return {};
    }
    const QString identifier = resolveOutput(outputs, args.first());
    if (identifier.isEmpty())
        m_err << "qrxshare: no output \"" << args.first() << "\" (see qrxshare outputs)\n";
    return identifier;
}

// Serves both "outputs OUTPUT" and "help OUTPUT". The first line has the same columns as
// listOutputs(), followed by the keys that --set accepts for this output.
int QRXShareCommandLine::describeOutput(const QStringList &args)
{
    const QRXSharingOutputManager outputs;
    const QString identifier = outputArgument(outputs, args, "outputs");
    if (identifier.isEmpty())
        return 2;
    m_out << shortOutputName(identifier) << '\t' << outputs.outputNameFor(identifier).value_or(QString()) << '\t'
          << identifier << '\n';
    const QList<QRXShareProfileSetting> settings = profileSettingsFor(identifier);
    if (settings.isEmpty()) {
        m_out << "Its profile stores no settings.\n";
    } else {
        m_out << "Settings its profile stores (--set KEY=VALUE):\n";
        for (const QRXShareProfileSetting &setting : settings)
            m_out << "  " << setting.key << " (" << setting.kindText() << "): " << setting.meaning << '\n';
    }
    m_out.flush();
    return 0;
}

int QRXShareCommandLine::profiles(const QStringList &args)
{
    // Loaded before the subcommand is looked at, because listing, adding and removing all work on
    // this one manager.
    QRXSharingProfileManager manager;
    loadProfiles(manager);

    if (args.isEmpty()) {
        QList<QRXProfilePtr> all = manager.allProfiles();
        if (all.isEmpty()) {
            m_out << "No profiles are stored in " << profilesFolder() << ".\n";
            m_out.flush();
            return 0;
        }
        // Sorts by output identifier and then by guid, so the profiles of one output stand
        // together and the guid settles ties. A profile without a known identifier compares as an
        // empty string and comes first.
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

    if (args.first() == QLatin1String("add"))
        return addProfile(manager, args.mid(1));
    if (args.first() == QLatin1String("remove")) {
        // The list still holds the word "remove", so two entries mean exactly one GUID.
        if (args.size() != 2) {
            m_err << "qrxshare: profiles remove takes one GUID\n";
            return 2;
        }
        if (!manager.profileForGuid(args.at(1))) {
            m_err << "qrxshare: no profile " << args.at(1) << " in " << profilesFolder() << '\n';
            return 1;
        }
        // Collected before the removal, while the manager still knows the profile; the check below
        // looks for the same files on disk afterwards.
        const QStringList files = manager.filesForProfileGuid(args.at(1));
        manager.removeProfileWithProfileGuid(args.at(1));
        // "Removed" only once no file gives the profile back.
        QStringList left;
        for (const QString &file : files) {
            if (QFileInfo::exists(file))
                left.append(file);
        }
        // One remaining file is enough for status 1, and the message names the files left behind
        // so that the user can deal with them.
        if (!left.isEmpty()) {
            m_err << "qrxshare: profile " << args.at(1) << " could not be removed: it is still stored in "
                  << left.join(QStringLiteral(", ")) << '\n';
            return 1;
        }
        m_out << "Removed profile " << args.at(1) << '\n';
        m_out.flush();
        return 0;
    }
    m_err << "qrxshare: unknown profiles command \"" << args.first() << "\"\n";
    return usage(2);
}

// Judges by the Qt platform plugin in use and not by environment variables, so a fallback chosen
// at startup counts as well. The application object must already exist: before that the platform
// name is empty, which would be taken for a display.
bool QRXShareCommandLine::hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Explains why hasDisplay() returned false, so it is meant to be called only then. QT_QPA_PLATFORM
// is looked at first because it picks the platform whatever the display variables say. With only
// DISPLAY set to ":5" the answer is "the display :5 (DISPLAY) cannot be opened".
QString QRXShareCommandLine::displayFailure()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QStringLiteral("the platform %1 shows no windows (QT_QPA_PLATFORM)").arg(QGuiApplication::platformName());
    // main() falls back to the minimal platform when the named display cannot be opened.
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return QStringLiteral("the display %1 (%2) cannot be opened").arg(qEnvironmentVariable(name), QLatin1String(name));
    }
    return QStringLiteral("no display is available (set DISPLAY or WAYLAND_DISPLAY)");
}

// An empty string means there is no place for a history. Callers have to test for it before making
// a URL of it: history() gives up, while share() goes on without recording.
QString QRXShareCommandLine::historyFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("QRX_HISTORY_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    // Without a home folder the data folder would be "/.local/share": there is none.
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME"))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QRXSharing");
}

int QRXShareCommandLine::history()
{
    if (historyFolder().isEmpty()) {
        m_err << "qrxshare: the history cannot be read: there is no home folder (set HOME, XDG_DATA_HOME or QRX_HISTORY_DIR)\n";
        return 1;
    }
    ShareHistoryArchiver &archiver = ShareHistoryArchiver::sharedArchiverWithUrl(QUrl::fromLocalFile(historyFolder()));
    const QList<ShareHistoryItemModelPtr> items = archiver.shareHistoryItemsNewestFirst();
    // An empty history is a normal answer and still gives status 0.
    if (items.isEmpty())
        m_out << "Nothing has been shared yet.\n";
    for (const ShareHistoryItemModelPtr &item : items)
        m_out << item->shareDateString() << '\t' << item->shareDestinationName() << '\t'
              << QRXFileName::urlText(item->uploadURL()) << '\n';
    m_out.flush();
    return 0;
}

int QRXShareCommandLine::preferences()
{
    if (!hasDisplay()) {
        m_err << "qrxshare: the preferences window needs a display: " << displayFailure() << '\n';
        return 1;
    }
    QRXSharingOutputManager outputs;
    QRXSharingProfileManager profiles;
    loadProfiles(profiles);
    // The host keeps a reference to profiles, so the manager is declared before it and must
    // outlive it.
    auto authHost = std::make_shared<QRXShareAuthenticationHost>(profiles);
    QRXSharingApplication::setDelegate(authHost);
    // The relay's handler holds a shared pointer to the host, which keeps the host alive for as
    // long as the relay can still pass redirects on.
    QRXShareUrlRelay relay([authHost](const QUrl &url) { return authHost->handleRedirect(url); });
    QString relayFailure;
    // Not fatal: the window is still useful for editing settings that need no sign-in, so the
    // problem is reported and the command goes on.
    if (!relay.listen(&relayFailure))
        m_err << "qrxshare: sign-ins started here cannot finish: " << relayFailure << '\n';
    // A sign-in started while the relay does not listen (or once it has stopped) fails at once.
    relay.listenWhenSignInStarts(*authHost, [this](const QString &failure) {
        m_err << "qrxshare: this sign-in cannot finish: " << failure << '\n';
        m_err.flush();
    });
    QRXSharePreferencesWindow window(outputs, profiles, authHost);
    // Makes the closing of this window count towards ending QApplication::exec(), after which the
    // profiles are saved.
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    const int status = QApplication::exec();
    const QList<QRXError> failures = profiles.saveProfiles();
    for (const QRXError &failure : failures)
        m_err << "qrxshare: " << failure.localizedDescription() << "\n  " << failure.localizedFailureReason() << '\n';
    // A failed save turns status 0 into 1, while a higher status from the event loop is kept.
    return failures.isEmpty() ? status : std::max(status, 1);
}

int QRXShareCommandLine::openUrl(const QStringList &args)
{
    if (args.size() != 1) {
        m_err << "qrxshare: open-url takes one URL\n";
        return 2;
    }
    QString failure;
    // Strict mode makes a malformed URL invalid, where Qt's default tolerant mode would try to
    // repair it and could pass on something the browser did not send.
    if (!QRXShareUrlRelay::send(QUrl(args.first(), QUrl::StrictMode), &failure)) {
        m_err << "qrxshare: " << failure << '\n';
        return 1;
    }
    return 0;
}

QString QRXShareCommandLine::resolveOutput(const QRXSharingOutputManager &outputs, const QString &nameOrIdentifier) const
{
    // Any of the names `outputs` prints, whatever their case.
    const auto same = [&nameOrIdentifier](const QString &name) {
        // Without the emptiness test an output that has no displayed name would match an empty
        // argument such as --output "".
        return !name.isEmpty() && name.compare(nameOrIdentifier, Qt::CaseInsensitive) == 0;
    };
    const QStringList identifiers = outputs.allOutputIdentifiers();
    // Identifiers and short names of all outputs are tried before any displayed name. If one
    // output's displayed name equals another's short name, the short name therefore wins, whatever
    // the order of the list.
    for (const QString &identifier : identifiers) {
        if (same(identifier) || same(shortOutputName(identifier)))
            return identifier;
    }
    for (const QString &identifier : identifiers) {
        if (same(outputs.outputNameFor(identifier).value_or(QString())))
            return identifier;
    }
    return {};
}

// Builds a profile in memory from the output's defaults and the --set options, without storing it.
// A null result comes with a reason in failure, which is written without a null check, so the
// caller must pass a string.
QRXProfilePtr QRXShareCommandLine::makeProfile(const QRXSharingOutputManager &outputs, const QString &identifier,
                                               QString *failure) const
{
    const QRXProfileClass *profileClass = outputs.profileClassFor(identifier);
    if (!profileClass) {
        *failure = QStringLiteral("unknown output");
        return nullptr;
    }
    QVariantMap settings;
    // The defaults form the base, so settings the user does not mention keep the output's own
    // values. A class without a default profile starts from an empty map.
    if (const QRXProfilePtr defaults = profileClass->defaultProfile())
        settings = defaults->serializeToDictionary();
    for (const QString &assignment : m_parser.values(QStringLiteral("set"))) {
        // Splits at the first "=", so a value may contain more of them: "fileNameOption=1" has it
        // at index 14, giving the key "fileNameOption" and the value "1", and "a=b=c" gives "a"
        // and "b=c". Index 0 (an empty key) and -1 (no "=") are refused.
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *failure = QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment);
            return nullptr;
        }
        const QString key = assignment.left(equals);
        // Compared without regard to case, so "Password=" is refused like "password=".
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            // A password on the command line ends up in shell histories and process lists.
            *failure = QStringLiteral("passwords are never taken from the command line; profiles add asks for it");
            return nullptr;
        }
        const std::optional<QVariant> value = profileSettingValue(identifier, key, assignment.mid(equals + 1), failure);
        if (!value)
            return nullptr;
        // Replaces the default or an earlier --set of the same key, so when a key is repeated the
        // last one counts.
        settings.insert(key, *value);
    }
    QRXProfilePtr profile = profileClass->profileWithDictionary(settings);
    if (!profile)
        *failure = QStringLiteral("the output refused these settings");
    return profile;
}

// Registers the profile with the manager, stores its password if it has one and then writes it to
// disk. Each failure after the registration removes the profile again, so that no half-made
// profile stays behind.
int QRXShareCommandLine::addProfile(QRXSharingProfileManager &profiles, const QStringList &args)
{
    const QRXSharingOutputManager outputs;
    const QString identifier = outputArgument(outputs, args, "profiles add");
    if (identifier.isEmpty())
        return 2;
    QString failure;
    const QRXProfilePtr profile = makeProfile(outputs, identifier, &failure);
    if (!profile) {
        m_err << "qrxshare: " << failure << '\n';
        return 2;
    }
    const QString guid = profiles.setProfile(profile, identifier);
    // Profile types that do not implement the password protocol skip this block and are saved
    // without a prompt.
    if (auto *withPassword = dynamic_cast<QRXSharingProfilePasswordProtocol *>(profile.get())) {
        const std::optional<QString> password = QRXSharePasswordPrompt::readPassword(QStringLiteral("Password: "));
        if (!password) {
            m_err << "qrxshare: no password given (type it at the prompt or pass it on standard input)\n";
            profiles.removeProfile(profile);
            return 2;
        }
        if (const std::optional<QRXError> error = withPassword->storePasswordInKeychain(*password)) {
            // A profile whose password is not kept anywhere could not share: store nothing.
            m_err << "qrxshare: " << error->localizedDescription() << ' ' << error->localizedFailureReason()
                  << "\n  No profile was stored.\n";
            profiles.removeProfile(profile);
            return 1;
        }
    }
    // Comes after the keychain step, so a password that cannot be kept stops the command before
    // this save.
    if (const std::optional<QRXError> error = profiles.saveProfile(profile)) {
        m_err << "qrxshare: " << error->localizedDescription() << "\n  " << error->localizedFailureReason()
              << "\n  No profile was stored.\n";
        profiles.removeProfile(profile);   // and the password it may have put in the keychain
        return 1;
    }
    // The guid goes to m_out alone and the note below to m_err, so a script can capture the guid
    // directly. An incomplete profile is still stored and gives status 0, because it can be
    // completed later in the preferences.
    m_out << guid << '\n';
    if (!profile->isValid())
        m_err << "qrxshare: note: the profile is not complete enough to share yet\n";
    m_out.flush();
    return 0;
}

// Shares the files in the order given, with one profile and one authentication host for all of
// them. Problems with the arguments return before any window is made; from then on a failed
// capture raises the status and the next file is tried.
int QRXShareCommandLine::share(const QStringList &files)
{
    if (files.isEmpty()) {
        m_err << "qrxshare: share needs at least one FILE\n";
        return 2;
    }
    const bool byProfile = m_parser.isSet(QStringLiteral("profile"));
    // Equal values mean that both options were given or neither was, and both cases are refused.
    if (byProfile == m_parser.isSet(QStringLiteral("output"))) {
        m_err << "qrxshare: share takes either --profile GUID or --output OUTPUT\n";
        return 2;
    }
    if (byProfile && m_parser.isSet(QStringLiteral("set"))) {
        // A stored profile shares with its own settings; --set would be dropped without a word.
        m_err << "qrxshare: --set goes with --output; a stored profile (--profile) shares with its own settings\n";
        return usage(2);
    }

    const QRXSharingOutputManager outputs;
    QRXSharingProfileManager profiles;
    QString identifier;
    QRXProfilePtr profile;
    // Only a stored profile needs the profiles folder. A profile made for --output exists in
    // memory for this run and is not added to the manager here.
    if (byProfile) {
        loadProfiles(profiles);
        const QString guid = m_parser.value(QStringLiteral("profile"));
        profile = profiles.profileForGuid(guid);
        identifier = profiles.identifierForProfileGuid(guid).value_or(QString());
        if (!profile) {
            m_err << "qrxshare: no profile " << guid << " in " << profilesFolder() << '\n';
            return 1;
        }
    } else {
        identifier = resolveOutput(outputs, m_parser.value(QStringLiteral("output")));
        if (identifier.isEmpty()) {
            m_err << "qrxshare: no output \"" << m_parser.value(QStringLiteral("output")) << "\" (see qrxshare outputs)\n";
            return 2;
        }
        QString failure;
        profile = makeProfile(outputs, identifier, &failure);
        if (!profile) {
            m_err << "qrxshare: " << failure << '\n';
            return 2;
        }
    }

    // Progress is meant for someone watching a terminal, so it is left out when standard error
    // goes to a file or a pipe.
    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    auto authHost = std::make_shared<QRXShareAuthenticationHost>(profiles);
    QRXSharingApplication::setDelegate(authHost);
    // For outputs that sign in through the browser: the relay listens once a sign-in starts, before
    // the browser opens, so a share that signs nobody in opens no socket. When it cannot listen the
    // sign-in fails at once, and so does the share (whatever the output makes of the failed sign-in).
    QRXShareUrlRelay relay([authHost](const QUrl &url) { return authHost->handleRedirect(url); });
    // Tells a sign-in that could not finish from a user who cancelled, since an output may report
    // both as a cancelled share. The relay's callback sets it by reference, and it is cleared
    // before each capture.
    bool signInFailed = false;
    relay.listenWhenSignInStarts(*authHost, [this, &signInFailed](const QString &failure) {
        signInFailed = true;
        m_err << "qrxshare: this sign-in cannot finish: " << failure << '\n';
        m_err.flush();
    });
    // Stays null without a display; the code below tests the pointer to choose between window and
    // plain reporting.
    std::unique_ptr<QRXShareHostWindow> window;
    if (hasDisplay()) {
        window = std::make_unique<QRXShareHostWindow>();
        window->show();
    }
    const QString historyPlace = historyFolder();
    if (historyPlace.isEmpty()) {
        m_err << "qrxshare: this share cannot be recorded in the history: there is no home folder "
              << "(set HOME, XDG_DATA_HOME or QRX_HISTORY_DIR)\n";
        m_err.flush();
    }
    // Null when there is nowhere to keep a history. The shares still run and are simply not
    // recorded.
    ShareHistoryArchiver *history = historyPlace.isEmpty()
        ? nullptr
        : &ShareHistoryArchiver::sharedArchiverWithUrl(QUrl::fromLocalFile(historyPlace));
    const QString destinationName = outputs.outputNameFor(identifier).value_or(identifier);
    // Only raised, through std::max, so a later success does not hide an earlier problem: one
    // failed and one shared capture give 1, and a failed and a cancelled one give 3.
    int status = 0;
    for (const QString &file : files) {
        // Looked at between captures, so nothing new starts after the user has closed the window.
        // The share that was running at that moment is stopped through cancelSharesOf() further
        // down.
        if (window && window->cancelWasRequested()) {
            // The user closed the window during a share: the captures after it are not shared.
            status = std::max(status, 3);
            break;
        }
        signInFailed = false;
        // The file's name may hold bytes that are not UTF-8 (see QRXFileName): it is looked at by
        // those bytes, and only text for people (the title, messages) shows them as U+FFFD.
        const QString shownFile = QRXFileName::displayName(file);
        // Empty when the file cannot be found; otherwise it also supplies the time used as the
        // capture's date.
        const std::optional<QRXFileName::Status> fileStatus = QRXFileName::status(file);
        if (!fileStatus) {
            // Said before any output tries to read it.
            m_err << "qrxshare: " << shownFile << ": no such file\n";
            m_err.flush();
            status = std::max(status, 1);
            continue;
        }
        const QFileInfo info(QRXFileName::absolutePath(file));   // for its name's parts only
        // A new object for each file, because the upload URL and guid read from it after the share
        // must belong to this capture alone.
        auto capture = std::make_shared<QRXSharingCaptureInfo>();
        capture->setFileURL(QUrl::fromLocalFile(info.filePath()));
        // A --title given on the command line is used for each of the files. Without it the name
        // loses only its last suffix, so "a.tar.gz" gets the title "a.tar".
        capture->setTitle(m_parser.isSet(QStringLiteral("title")) ? m_parser.value(QStringLiteral("title"))
                                                                  : QRXFileName::displayName(info.completeBaseName()));
        capture->setCreationDate(fileStatus->lastModified);

        const QRXShareHandlerPtr handler = outputs.shareHandlerFor(identifier);
        if (!handler) {
            m_err << "qrxshare: the output " << identifier << " cannot share\n";
            return 1;
        }
        // One reporter per capture, as its outcome, message and error describe a single share.
        // With a window it is the variant that also gets the window to report to.
        std::shared_ptr<QRXShareProgressReporter> reporter;
        if (window) {
            window->setCaptureName(QRXFileName::displayName(info.fileName()));
            reporter = std::make_shared<QRXShareWindowReporter>(showProgress, window.get());
        } else {
            reporter = std::make_shared<QRXShareProgressReporter>(showProgress);
        }
        // Lives until the end of this round, so it covers windows opened by the share call itself
        // as well as those opened while the loop runs.
        const HeadlessWindowGuard guard;
        // Outputs without a result link (FTP) put theirs on the clipboard; it is printed too, as
        // the clipboard's text dies with this process.
        bool clipboardChanged = false;
        // This connection has no receiver object and its lambda refers to a local variable, so it
        // must be cut before the round ends; otherwise the next clipboard change would write to a
        // variable that is gone.
        const QMetaObject::Connection clipboardWatch = QObject::connect(
            QGuiApplication::clipboard(), &QClipboard::dataChanged, [&clipboardChanged] { clipboardChanged = true; });
        QEventLoop loop;
        // Queued, so that the quit is handled by the running loop. A direct quit() before exec()
        // would have no effect, and the loop would then wait for a signal that has already passed.
        QObject::connect(reporter.get(), &QRXShareProgressReporter::finished, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        // Closing the window during the share asks the output to stop it; the share then ends as cancelled.
        const QMetaObject::Connection cancelWatch = window ? window->cancelSharesOf(handler) : QMetaObject::Connection();
        // An output whose handler takes an authentication delegate gets the host directly; the
        // others are called without one.
        if (auto *withAuth = dynamic_cast<QRXSharingShareWithAuthDelegateProtocol *>(handler.get()))
            withAuth->shareCaptureWithAuthDelegate(capture, reporter, authHost, profile);
        else
            handler->shareCapture(capture, reporter, profile);
        // An output may finish before its share call returns. The loop is entered only while the
        // outcome is open, as nothing would be left to end it.
        if (reporter->outcome() == QRXShareProgressReporter::Outcome::Pending)
            loop.exec();
        // From here on clipboardChanged keeps its value, so a later clipboard change is not taken
        // for this share's result. Without a window cancelWatch is an empty connection, and
        // disconnecting that does nothing.
        QObject::disconnect(clipboardWatch);
        QObject::disconnect(cancelWatch);
        if (window)
            window->showOutcome(reporter->outcome(), outcomeText(*reporter));
        // Only successful shares are recorded. The upload URL is read after the share has ended,
        // because the output fills it in on the way.
        if (history && reporter->outcome() == QRXShareProgressReporter::Outcome::Succeeded)
            history->archiveShareHistoryItemModel(ShareHistoryItemModel::itemWithShareDestinationName(
                destinationName, capture->fileURL(), capture->uploadURL(), QDateTime::currentDateTimeUtc(),
                capture->guid(), outputs.iconFor(identifier).value_or(QImage())));

        // A share that succeeded although a window was refused still counts as a success.
        // Otherwise this message replaces the usual one and the status is 1 and not 3, since no
        // user was there to cancel.
        if (guard.windowRefused() && reporter->outcome() != QRXShareProgressReporter::Outcome::Succeeded) {
            m_err << "qrxshare: " << shownFile << ": this share needs a window: " << displayFailure()
                  << " (or choose settings that ask nothing)\n";
            status = std::max(status, 1);
            continue;
        }
        switch (reporter->outcome()) {
        case QRXShareProgressReporter::Outcome::Succeeded:
            // The message goes to m_err, which leaves m_out to the link.
            if (const auto message = reporter->message(); message && !message->isEmpty())
                m_err << message->string() << ": " << shownFile << '\n';
            // The capture's own link comes first. Clipboard text is printed only if it changed
            // during this share, so something the user copied earlier is not passed off as the
            // result.
            if (!capture->uploadURL().isEmpty())
                m_out << QRXFileName::urlText(capture->uploadURL()) << '\n';
            else if (clipboardChanged && !QGuiApplication::clipboard()->text().isEmpty())
                m_out << QGuiApplication::clipboard()->text() << '\n';
            break;
        case QRXShareProgressReporter::Outcome::Failed: {
            const QRXError error = reporter->error().value_or(QRXError());
            m_err << "qrxshare: " << shownFile << ": " << error.localizedDescription();
            if (!error.localizedFailureReason().isEmpty())
                m_err << "\n  " << error.localizedFailureReason();
            m_err << '\n';
            status = std::max(status, 1);
            break;
        }
        // Pending lands here when the loop ended without an outcome, and is reported as cancelled
        // like the text in outcomeText().
        case QRXShareProgressReporter::Outcome::Cancelled:
        case QRXShareProgressReporter::Outcome::Pending:
            if (signInFailed) {
                // The output ended the share as cancelled because its sign-in failed, not the user.
                m_err << "qrxshare: " << shownFile << ": the share needed a sign-in that cannot finish\n";
                status = std::max(status, 1);
                break;
            }
            m_out << "cancelled\n";
            status = std::max(status, 3);
            break;
        }
        // Flushed after each capture, so that a reader of the output gets a link as soon as it
        // exists and not after the last upload.
        m_out.flush();
        m_err.flush();
    }
    if (window) {
        // A failure stays until the user closes the window; other outcomes stay a few seconds.
        window->waitUntilClosed();
    }
    // History entries may still be on their way to disk, and the process can end once this method
    // returns, so it waits for them here.
    if (history)
        history->waitForPendingSaves();
    return status;
}

} // namespace qrx::host
