/*
 * Hands captures to an external video editor and reports the outcome to the progress delegate. A
 * share looks up the editor, checks its version, then takes the captures in list order: a capture
 * goes on as its source document or is first copied into a user folder, and the resulting file is
 * sent by script or by import URL. Members set at the start of a share are read by the later
 * steps, so the editor check must come before a file is sent. Success, failure and cancellation
 * pass through one flag, and the first to claim it is the one reported.
 */
#include "MotiviewShareHandler.h"

#include "CopyFileOperation.h"
#include "MotiviewStrings.h"

#include <QRXSharing/AppleScript/QRXAppleScriptString.h>
#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/Platform/QRXScriptRunner.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/AppleScript/QRXApplicationFileTypes.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>

#include <glib.h>

namespace qrx {

QRX_DEFINE_CLASS(MotiviewShareHandler)

namespace {

// Used bare and with a suffix, which is a year such as 2018 or one of the digits 3 and 2.
const QString kIdentifierStem = QStringLiteral(NEVER_TRANSLATE("com.velmarine.motiview"));
constexpr int kFirstYearIdentifier = 2018;
const QString kDesktopEntryVersionKey = QStringLiteral(NEVER_TRANSLATE("X-Velmarine-Version"));
const QString kFilePathKey = QStringLiteral(NEVER_TRANSLATE("filePath"));
const QString kProjectPathKey = QStringLiteral(NEVER_TRANSLATE("motiviewProjectPath"));
const QString kOriginalFilePathKey = QStringLiteral(NEVER_TRANSLATE("originalFilePath"));
const QString kImportURLPrefix = QStringLiteral(NEVER_TRANSLATE("velmarinemotiview://velmarineFramixImport?"));

// Characters a URL query may hold as they are, apart from letters, digits and "-._~".
const QByteArray kQueryAllowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");
// The same without the separators of query items, so that no value can end its item or start
// another.
const QByteArray kQueryValueAllowed = QByteArrayLiteral("!$'()*+,-./:;?@_~");

// Guards g_systemVersion, which is shared by the whole process.
QMutex g_systemVersionMutex;
// While this is empty, systemVersion() answers 12.1.
std::optional<QVersionNumber> g_systemVersion;

// The integer the text starts with (an optional sign, then digits); 0 when it starts otherwise.
qint64 leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    // QChar::isDigit() also accepts the digits of other scripts, which the bound of 128 keeps out.
    // In "2b1" the scan stops after the 2.
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    // The conversion fails for an empty text, a lone sign or a number beyond 64 bits, and the
    // answer is then 0.
    return ok ? value : 0;
}

// Reads the version from the desktop entry group of a key file. A file that does not load, or has
// no such key, gives an empty string, which isSupportedVersion() reads as 0.0 and refuses.
QString desktopEntryVersion(const QString &path)
{
    GKeyFile *file = g_key_file_new();
    QString version;
    const QByteArray nativePath = QRXFileName::encode(path);
    if (g_key_file_load_from_file(file, nativePath.constData(), G_KEY_FILE_NONE, nullptr)) {
        const QByteArray key = kDesktopEntryVersionKey.toUtf8();
        // GLib allocates the returned string for the caller, so it is freed once QString has
        // copied it.
        if (gchar *value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key.constData(), nullptr)) {
            version = QString::fromUtf8(value);
            g_free(value);
        }
    }
    g_key_file_free(file);
    return version;
}

// Letters, digits and "-._~" stay as they are even when `allowed` does not list them. The result
// is plain ASCII, so reading it as Latin-1 loses nothing.
QString percentEncoded(const QString &value, const QByteArray &allowed)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, allowed));
}

} // namespace

// Goes through the list version, so a single capture gets the same checks and the same single
// outcome.
void MotiviewShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                        const QRXProfilePtr &profile)
{
    shareCaptures({capture}, progressDelegate, profile);
}

// A capture that fails does not stop the ones after it, but one failure makes the whole share
// report failure. An empty list counts as success once the editor check has passed.
void MotiviewShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                         const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    m_progressDelegate = progressDelegate;
    m_captureInfo = captures.isEmpty() ? nullptr : captures.first();
    m_profile = profile;

    // The flag decides two later things: whether a source document is sent without a copy, and
    // whether importURL() adds the project paths. Without an editor it is false.
    const std::optional<QUrl> editor = preferredMotiviewBundle();
    m_motiviewSupportsFramx = editor && applicationSupportsFramixShareTypes(*editor, QStringLiteral("framx"));
    // The check has already reported its own failure, so nothing more is reported here.
    if (!checkCanSendToMotiviewAndDisplayErrorIfNeeded())
        return;

    bool ok = true;
    for (const QRXCaptureInfoPtr &capture : captures) {
        if (!capture) {
            ok = false;
            continue;
        }
        QUrl fileToImport;
        // An editor that takes the source document gets it from where it lies. A capture without
        // one falls back to copying its exported file.
        if (m_motiviewSupportsFramx && !capture->sourceFileURL().isEmpty()) {
            fileToImport = capture->sourceFileURL();
        } else {
            const QUrl fileURL = capture->fileURL();
            const QString directory = destinationDirectoryForURL(fileURL);
            // A result that tests true from createDirectory() or copyItem() means failure, the
            // reverse of sendFileToMotiview().
            if (directory.isEmpty() || QRXFileManager::createDirectory(directory)) {
                ok = false;
                continue;
            }
            const QString destination = QRXFileManager::pathInFolder(directory, CopyFileOperation::fileNameForURL(fileURL, directory));
            // FailIfExists keeps the copy from replacing a file the user already has in that
            // folder.
            if (QRXFileManager::copyItem(fileURL.toLocalFile(), destination, QRXFileManager::CopyMode::FailIfExists)) {
                ok = false;
                continue;
            }
            fileToImport = QUrl::fromLocalFile(destination);
        }
        // The send stands before "&& ok" so that it still runs after an earlier capture has
        // failed.
        ok = sendFileToMotiview(fileToImport, capture->profileSpecificInfo()) && ok;
    }

    if (!captures.isEmpty() && !ok)
        shareFailed();
    else
        completedSuccessfully();
}

// Only reports: a file already copied or sent stays where it is. The delegate is told nothing when
// success or failure has claimed the outcome first.
void MotiviewShareHandler::cancelShare()
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

// For 2024 this gives the suffixes 2025 down to 2018, then 3, 2 and none. For 2017 the only year
// is 2018, and for 2016 there are no years at all. The order matters, as
// bundleForDefaultMotiview() takes the first match.
QStringList MotiviewShareHandler::motiviewBundleIDs(int year)
{
    QStringList identifiers;
    if (year >= 2017) {
        for (int y = year + 1; y >= kFirstYearIdentifier; --y)
            identifiers << kIdentifierStem + QString::number(y);
    }
    identifiers << kIdentifierStem + QLatin1Char('3') << kIdentifierStem + QLatin1Char('2') << kIdentifierStem;
    return identifiers;
}

QStringList MotiviewShareHandler::motiviewBundleIDs()
{
    return motiviewBundleIDs(QDate::currentDate().year());
}

// With several editors running, the workspace's order decides, not the age of the identifier. If
// the match has no URL the search ends, and preferredMotiviewBundle() turns to the installed ones.
std::optional<QUrl> MotiviewShareHandler::bundleForActiveMotiview()
{
    const std::shared_ptr<QRXWorkspace> workspace = QRXWorkspace::shared();
    const QStringList identifiers = motiviewBundleIDs();
    for (const QString &running : workspace->runningApplicationIdentifiers()) {
        if (!identifiers.contains(running))
            continue;
        const QUrl url = workspace->urlForApplication(running);
        return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    }
    return std::nullopt;
}

std::optional<QUrl> MotiviewShareHandler::bundleForDefaultMotiview()
{
    const std::shared_ptr<QRXWorkspace> workspace = QRXWorkspace::shared();
    for (const QString &identifier : motiviewBundleIDs()) {
        const QUrl url = workspace->urlForApplication(identifier);
        if (!url.isEmpty())
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> MotiviewShareHandler::preferredMotiviewBundle()
{
    if (auto active = bundleForActiveMotiview())
        return active;
    return bundleForDefaultMotiview();
}

// A regular file is read as a desktop entry, and any other path as a bundle folder. A property
// list that is unreadable or not a dictionary, or a version that is not a string, gives an empty
// result.
QString MotiviewShareHandler::bundleShortVersion(const QUrl &bundleURL)
{
    const QString path = bundleURL.toLocalFile();
    const QFileInfo info(path);
    if (info.isFile())
        return desktopEntryVersion(path);
    const auto plist = QRXPropertyList::readFile(QDir(path).filePath(QStringLiteral("Contents/Info.plist")));
    if (!plist || plist.value().typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant version = plist.value().toMap().value(QStringLiteral("CFBundleShortVersionString"));
    return version.typeId() == QMetaType::QString ? version.toString() : QString();
}

// Compares numbers, not text: "1.10" passes because 10 is at least 2, "2" passes on its major part
// alone, and "1.1.9" fails since the third component is not looked at. An empty version counts as
// 0.0.
bool MotiviewShareHandler::isSupportedVersion(const QString &shortVersion)
{
    const QStringList components = shortVersion.split(QLatin1Char('.'));
    const qint64 major = leadingInteger(components.value(0));
    const qint64 minor = leadingInteger(components.value(1));
    return major > 1 || (major == 1 && minor >= 2);
}

bool MotiviewShareHandler::checkCanSendToMotiviewAndDisplayErrorIfNeeded()
{
    const std::optional<QUrl> editor = preferredMotiviewBundle();
    if (!editor) {
        failedWithTitle(motiview::tr("Motiview is not installed"),
                        motiview::tr("Download Motiview to enhance and edit your video capture."));
        return false;
    }
    if (!isSupportedVersion(bundleShortVersion(*editor))) {
        failedWithTitle(motiview::tr("Unsupported Version"),
                        motiview::tr("Your current version of Motiview is not supported. Please update to version "
                                     "1.2 or later."));
        return false;
    }
    // The script route addresses the editor by this name, so it must be set before
    // sendFileToMotiview() runs.
    m_appName = QRXWorkspace::shared()->displayNameForFile(*editor);
    return true;
}

// Goes by the file name's extension alone, so the file need not exist or be readable. A type that
// is not itself named "video/" still counts when it inherits from one that is.
bool MotiviewShareHandler::isVideoFileURL(const QUrl &fileURL)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(fileURL.path()).fileName(),
                                                           QMimeDatabase::MatchExtension);
    if (type.name().startsWith(QLatin1String("video/")))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString &name) { return name.startsWith(QLatin1String("video/")); });
}

QString MotiviewShareHandler::destinationDirectoryForURL(const QUrl &fileURL)
{
    const auto location = isVideoFileURL(fileURL) ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    // value(0) gives an empty string when the platform lists no such folder, which shareCaptures()
    // treats as a failure.
    return QStandardPaths::standardLocations(location).value(0);
}

QString MotiviewShareHandler::destinationDirectory() const
{
    return m_captureInfo ? destinationDirectoryForURL(m_captureInfo->fileURL()) : QString();
}

bool MotiviewShareHandler::sendFileToMotiview(const QUrl &fileURL, const std::optional<QVariantMap> &contextInfo)
{
    const QString posixPath = fileURL.toLocalFile();
    // With the default of 12.1 this test is false and the import URL is used straight away. A
    // script that fails drops through to the URL as well.
    if (systemVersion() < QVersionNumber(12, 1)) {
        if (QRXScriptRunner::shared()->run(importScript(m_appName, posixPath)).succeeded())
            return true;
    }
    return QRXWorkspace::shared()->openURL(importURL(posixPath, contextInfo, m_motiviewSupportsFramx));
}

// An empty URL with `success` set is reported as success without an import. No context is passed
// on, so the import URL carries the file path alone.
void MotiviewShareHandler::fileCopiedToURL(const QUrl &copyURL, bool success)
{
    if (!success) {
        shareFailed();
        return;
    }
    if (!copyURL.isEmpty() && !sendFileToMotiview(copyURL, std::nullopt)) {
        shareFailed();
        return;
    }
    completedSuccessfully();
}

// A new document is made only when none is open, so that "add file" has a document to go to.
QString MotiviewShareHandler::importScript(const QString &appName, const QString &posixPath)
{
    const QStringList lines = {
        QStringLiteral("tell application ") + QRXAppleScriptString::literal(appName),
        QStringLiteral("if (number of documents = 0) then make new document"),
        QStringLiteral("add file ") + QRXAppleScriptString::literal(posixPath),
        QStringLiteral("activate"),
        QStringLiteral("end tell"),
    };
    return lines.join(QLatin1Char('\n'));
}

// The file path always comes first. The two optional paths are added only as non-empty strings, so
// a missing key or a value of another type leaves its item out.
QUrl MotiviewShareHandler::importURL(const QString &posixPath, const std::optional<QVariantMap> &contextInfo,
                                     bool motiviewSupportsFramx)
{
    QList<std::pair<QString, QString>> items = {{kFilePathKey, posixPath}};
    if (motiviewSupportsFramx && contextInfo) {
        for (const QString &key : {kProjectPathKey, kOriginalFilePathKey}) {
            const QVariant value = contextInfo->value(key);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                items.append({key, value.toString()});
        }
    }
    // Each value is encoded for a query, and the result encoded once more as the item's value (a
    // "%" of the first round becomes "%25"): the editor decodes twice.
    QStringList query;
    // For "/a b&c" the inner round gives "/a%20b&c" and the outer one "/a%2520b%26c". The outer
    // set must leave out "&", or the value would be cut there.
    for (const auto &[name, value] : std::as_const(items))
        query << name + QLatin1Char('=') + percentEncoded(percentEncoded(value, kQueryAllowed), kQueryValueAllowed);
    // The text is already fully encoded, so it is parsed strictly instead of letting QUrl correct
    // it.
    return QUrl(kImportURLPrefix + query.join(QLatin1Char('&')), QUrl::StrictMode);
}

QVersionNumber MotiviewShareHandler::systemVersion()
{
    QMutexLocker lock(&g_systemVersionMutex);
    return g_systemVersion.value_or(QVersionNumber(12, 1));
}

void MotiviewShareHandler::setSystemVersion(const std::optional<QVersionNumber> &version)
{
    QMutexLocker lock(&g_systemVersionMutex);
    g_systemVersion = version;
}

// The outcome is claimed before the delegate is tested, so a share without a delegate still counts
// as finished. The same order holds in completedSuccessfully() and cancelShare().
void MotiviewShareHandler::failedWithTitle(const QString &title, const QString &message)
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareFailedForProfile(
        m_profile, m_captureInfo, QRXError::withDescription(QString::fromLatin1(motiview::kErrorDomain), -1, title, message));
}

void MotiviewShareHandler::shareFailed()
{
    failedWithTitle(motiview::tr("Unknown Error Occurred"), motiview::tr("Unable to share capture to Motiview"));
}

void MotiviewShareHandler::completedSuccessfully()
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo, std::nullopt);
}

// True for the first caller alone. The flag is not set back when a share begins, so one handler
// object reports one outcome in its lifetime.
bool MotiviewShareHandler::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    return true;
}

} // namespace qrx
