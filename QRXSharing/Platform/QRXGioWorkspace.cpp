/*
 * Presents installed and running desktop applications to callers and launches them through GIO,
 * with the file URL of a desktop entry standing for an application. The lookups hand out such
 * URLs, and openURLs, iconForFile and displayNameForFile load the entry again from one. Names and
 * paths pass between Qt strings and GIO's bytes through QRXFileName. No method keeps anything
 * between calls, so each answer reflects what GIO and /proc say at that moment. openURLs does its
 * work on a pool thread, the rest on the caller's; the exported function at the end creates the
 * workspace for the module's loader.
 */
#include "QRXGioWorkspace.h"

#include "QRXDesktopModule.h"
#include "QRXFileName.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QThreadPool>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <type_traits>

namespace qrx {

namespace {

struct AppInfoUnref
{
    void operator()(gpointer info) const { g_object_unref(info); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, AppInfoUnref>;

// Borrows the info and takes no reference. Null is accepted, so a failed lookup can be passed
// straight in; an entry that was not loaded from a file gives an empty URL.
QUrl urlOf(GAppInfo *info)
{
    if (!info || !G_IS_DESKTOP_APP_INFO(info))
        return {};
    const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    return file ? QUrl::fromLocalFile(QRXFileName::decode(file)) : QUrl();
}

// Null when the file cannot be loaded as a desktop entry, which iconForFile and displayNameForFile
// take as the sign to treat it as an ordinary file.
DesktopAppInfo desktopEntryAt(const QUrl &url)
{
    if (!url.isLocalFile())
        return nullptr;
    const QByteArray path = QRXFileName::encode(url.toLocalFile());
    return DesktopAppInfo(g_desktop_app_info_new_from_filename(path.constData()));
}

// Takes over the GError, which may be null: the message is copied into the result before the error
// is freed, so the caller must not touch its pointer afterwards.
QRXError errorFrom(QRXWorkspace::ErrorCode code, const QString &description, GError *error)
{
    QRXError result = QRXError::withDescription(QString::fromLatin1(QRXWorkspace::ErrorDomain), code, description,
                                                error ? QString::fromUtf8(error->message) : QString());
    g_clear_error(&error);
    return result;
}

// The absolute, resolved path of the program a desktop entry runs; empty when it is not found.
QString programOf(GAppInfo *info)
{
    const char *executable = g_app_info_get_executable(info);
    if (!executable || !*executable)
        return {};
    gchar *found = g_find_program_in_path(executable);
    if (!found)
        return {};
    // Links are resolved because /proc/<pid>/exe names the real file: if /usr/bin/viewer links to
    // /opt/viewer/bin/viewer, only the second path can match a process.
    const QString path = QFileInfo(QRXFileName::decode(found)).canonicalFilePath();
    g_free(found);
    return path;
}

} // namespace

QList<QUrl> QRXGioWorkspace::urlsForApplication(const QString &identifier) const
{
    if (identifier.isEmpty())
        return {};
    // GIO finds an entry by its desktop file id, suffix included, so the suffix goes on after the
    // identifier is normalized.
    const QByteArray id = (normalizedIdentifier(identifier) + QStringLiteral(".desktop")).toUtf8();
    const DesktopAppInfo info(g_desktop_app_info_new(id.constData()));
    const QUrl url = urlOf(G_APP_INFO(info.get()));
    return url.isEmpty() ? QList<QUrl>() : QList<QUrl>{url};
}

QUrl QRXGioWorkspace::urlForApplicationToOpenScheme(const QString &scheme) const
{
    if (scheme.isEmpty())
        return {};
    // The caller owns this reference. It is dropped only after urlOf has copied the file name,
    // which belongs to the info.
    GAppInfo *info = g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData());
    const QUrl url = urlOf(info);
    if (info)
        g_object_unref(info);
    return url;
}

QStringList QRXGioWorkspace::runningApplicationIdentifiers() const
{
    // The executables of the user's processes, oldest process id first (others' processes cannot
    // be read and do not count).
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Only names that are whole numbers are processes: "1234" is kept, "self" and "sys" are
        // not.
        if (number)
            pids << pid;
    }
    // The listing is ordered as text, where "10" comes before "9"; sorting the numbers gives the
    // order in which applications are reported.
    std::sort(pids.begin(), pids.end());

    // One program can serve several desktop entries, so each path maps to a list and a running
    // program reports all of its identifiers.
    QHash<QString, QStringList> applicationsByProgram;
    GList *all = g_app_info_get_all();
    for (GList *it = all; it; it = it->next) {
        GAppInfo *info = G_APP_INFO(it->data);
        const QString program = programOf(info);
        const char *id = g_app_info_get_id(info);
        // Leaving out empty programs matters below: a process whose link cannot be read gives an
        // empty path, which must find nothing here.
        if (!program.isEmpty() && id)
            applicationsByProgram[program] << normalizedIdentifier(QString::fromUtf8(id));
    }
    g_list_free_full(all, g_object_unref);

    QStringList running;
    for (const qint64 pid : std::as_const(pids)) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        for (const QString &id : applicationsByProgram.value(exe)) {
            // An application with many processes is listed once, at the place of its lowest
            // process id.
            if (!running.contains(id))
                running << id;
        }
    }
    return running;
}

bool QRXGioWorkspace::openURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    GError *error = nullptr;
    // A file URL carries the bytes of the file's name (QRXFileName), whatever they are.
    const bool opened = g_app_info_launch_default_for_uri(QRXFileName::urlText(url).toLatin1().constData(), nullptr, &error);
    g_clear_error(&error);
    return opened;
}

// The completion runs exactly once, on the pool thread and not on the caller's. The task captures
// copies and not the workspace, so it does not depend on the workspace staying alive.
void QRXGioWorkspace::openURLs(const QList<QUrl> &urls, const QUrl &applicationURL, OpenCompletion completion)
{
    QThreadPool::globalInstance()->start([urls, applicationURL, completion = std::move(completion)] {
        const DesktopAppInfo info = desktopEntryAt(applicationURL);
        if (!info) {
            completion(errorFrom(ApplicationNotFound, QStringLiteral("The application cannot be found."), nullptr));
            return;
        }
        // Owns the text that the GList nodes merely point to, so it must live until the launch
        // returns. Growing the list moves the QByteArray objects but not their character buffers,
        // so earlier pointers stay valid.
        QList<QByteArray> encoded;
        GList *list = nullptr;
        for (const QUrl &url : urls) {
            encoded << QRXFileName::urlText(url).toLatin1();   // a file's URL with the bytes of its name
            list = g_list_append(list, encoded.last().data());
        }
        GError *error = nullptr;
        const bool launched = g_app_info_launch_uris(G_APP_INFO(info.get()), list, nullptr, &error);
        // Frees the nodes only; the strings belong to `encoded`.
        g_list_free(list);
        if (!launched)
            completion(errorFrom(LaunchFailed, QStringLiteral("The application could not be started."), error));
        else
            completion(std::nullopt);
    });
}

QImage QRXGioWorkspace::iconForFile(const QUrl &fileURL) const
{
    constexpr int Size = 256;
    if (!fileURL.isLocalFile())
        return {};
    if (const DesktopAppInfo info = desktopEntryAt(fileURL)) {
        // The icon belongs to the entry and is not released here.
        if (GIcon *icon = g_app_info_get_icon(G_APP_INFO(info.get()))) {
            if (G_IS_FILE_ICON(icon)) {
                gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
                const QImage image(path ? QRXFileName::decode(path) : QString());
                g_free(path);
                // An image file that cannot be read falls through to the icon for the file itself.
                if (!image.isNull())
                    return image;
            } else if (G_IS_THEMED_ICON(icon)) {
                // The names form a null-terminated array in order of preference, and the first one
                // the current theme has is used.
                for (const gchar *const *name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name) {
                    const QIcon themed = QIcon::fromTheme(QString::fromUtf8(*name));
                    if (!themed.isNull())
                        return themed.pixmap(Size).toImage();
                }
            }
        }
    }
    const QFileInfo file(fileURL.toLocalFile());
    if (!file.exists())
        return {};
    return QFileIconProvider().icon(file).pixmap(Size).toImage();
}

QList<QUrl> QRXGioWorkspace::installedApplicationURLs() const
{
    QList<QUrl> urls;
    GList *all = g_app_info_get_all();
    for (GList *it = all; it; it = it->next) {
        GAppInfo *info = G_APP_INFO(it->data);
        // Applied here but not in runningApplicationIdentifiers, where an entry kept out of menus
        // still counts as running.
        if (!g_app_info_should_show(info))
            continue;
        const QUrl url = urlOf(info);
        if (!url.isEmpty())
            urls << url;
    }
    g_list_free_full(all, g_object_unref);
    return urls;
}

QString QRXGioWorkspace::displayNameForFile(const QUrl &fileURL) const
{
    // The name belongs to the entry, so it is copied while `info` is in scope. A file that is no
    // desktop entry, or one without a name, gets the base class's answer.
    if (const DesktopAppInfo info = desktopEntryAt(fileURL)) {
        if (const char *name = g_app_info_get_display_name(G_APP_INFO(info.get())); name && *name)
            return QString::fromUtf8(name);
    }
    return QRXWorkspace::displayNameForFile(fileURL);
}

} // namespace qrx

// The desktop module's workspace entry point (QRXDesktopModule::WorkspaceEntryPointName).
extern "C" Q_DECL_EXPORT qrx::QRXWorkspace *qrxDesktopModuleWorkspace()
{
    return new qrx::QRXGioWorkspace;
}
// A symbol looked up by name at run time carries no type, so this check is what keeps the
// function's signature and the loader's pointer type in step.
static_assert(std::is_same_v<decltype(&qrxDesktopModuleWorkspace), qrx::QRXDesktopModule::WorkspaceEntryPoint>);
