/*
 * Keeps the naming and folder choices of a save-to-folder profile, converts them to and from a
 * dictionary and works out the folder a share goes to. Options are held as plain integers, so an
 * unknown stored number survives loading and saving and is dealt with only on use. The last folder
 * is not part of the dictionary: it lives in the user defaults.
 */
#include "FileSystemProfile.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qrx {

QRX_DEFINE_CLASS(FileSystemProfile)

namespace {
const QString kFileNameOption = QStringLiteral("fileNameOption");
const QString kFolderOption = QStringLiteral("folderOption");
const QString kFixedFileName = QStringLiteral("fixedFileName");
const QString kFixedFolderPath = QStringLiteral("fixedFolderPath");
const QString kPreviousSaveFolder = QStringLiteral(NEVER_TRANSLATE("kPreviousSaveFolder"));
const QString kDefaultFileName = QStringLiteral(NEVER_TRANSLATE("framix"));
} // namespace

FileSystemProfile::FileSystemProfile()
    : m_fixedFileName(kDefaultFileName)
    , m_fixedFolderPath(defaultFolder())
{
}

// Since 0 is both AskForName and LastFolder, an empty dictionary selects those two, with an empty
// fixed name and folder.
FileSystemProfile::FileSystemProfile(const QVariantMap &dictionary)
    : m_fileNameOption(static_cast<qint32>(dictionary.value(kFileNameOption).toLongLong()))
    , m_folderOption(static_cast<qint32>(dictionary.value(kFolderOption).toLongLong()))
    , m_fixedFileName(dictionary.value(kFixedFileName).toString())
    // Resolved now: a profile made from the command line keeps meaning the folder it was made in.
    , m_fixedFolderPath(absoluteFolderPath(dictionary.value(kFixedFolderPath).toString()))
{
}

std::shared_ptr<FileSystemProfile> FileSystemProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<FileSystemProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<FileSystemProfile> FileSystemProfile::defaultProfile()
{
    return std::make_shared<FileSystemProfile>();
}

QVariantMap FileSystemProfile::serializeToDictionary()
{
    // Filled in before storing, because the dictionary constructor puts no default in place of an
    // empty string.
    if (m_fixedFileName.isEmpty())
        m_fixedFileName = kDefaultFileName;
    if (m_fixedFolderPath.isEmpty())
        m_fixedFolderPath = defaultFolder();
    return {{kFileNameOption, qint64(m_fileNameOption)},
            {kFolderOption, qint64(m_folderOption)},
            {kFixedFileName, m_fixedFileName},
            {kFixedFolderPath, m_fixedFolderPath}};
}

bool FileSystemProfile::isValid() const
{
    // A fixed value is checked only while its option is chosen: with AutomaticName an empty fixed
    // name does no harm. An unknown name option passes here and is refused in
    // FileSystemShareHandler::shareCapture.
    if (m_fileNameOption == FixedName && (m_fixedFileName.isEmpty() || !isSafeFileName(m_fixedFileName)))
        return false;
    if (m_folderOption == FixedFolder && m_fixedFolderPath.isEmpty())
        return false;
    if (m_folderOption != LastFolder)
        return true;
    return !lastFolderPath().isEmpty();
}

bool FileSystemProfile::isSafeFileName(const QString &name)
{
    // The share handler joins this name to the folder, so "../x" would put the file outside it.
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(u'\0'));
}

QString FileSystemProfile::lastFolderPath()
{
    const QString stored = QRXUserDefaults::standardUserDefaults().stringForKey(kPreviousSaveFolder);
    return stored.isEmpty() ? defaultFolder() : stored;
}

void FileSystemProfile::setLastFolderPath(const QString &path)
{
    QRXUserDefaults::standardUserDefaults().setObject(path, kPreviousSaveFolder);
}

std::optional<QString> FileSystemProfile::currentFolderPath() const
{
    if (m_folderOption == FixedFolder)
        return absoluteFolderPath(m_fixedFolderPath);
    if (m_folderOption == LastFolder)
        return absoluteFolderPath(lastFolderPath());
    // An unknown option gives no folder, which makes the share handler's copy fail with its
    // invalid profile error.
    return std::nullopt;
}

QString FileSystemProfile::absoluteFolderPath(const QString &path)
{
    // An empty path means that no folder is set, which isValid tests for, so it must not become
    // the current folder.
    if (path.isEmpty())
        return path;
    QString expanded = path;
    // mid(1) drops just the tilde: with the home folder /home/u, "~/a" becomes "/home/u/a" and "~"
    // becomes "/home/u". A path such as "~other/a" does not match and is treated as relative.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + path.mid(1);
    // An absolute path needs no current folder (asking for it is a system call per profile loaded).
    return QRXFileName::absolutePath(expanded);
}

QString FileSystemProfile::defaultFolder()
{
    const bool sandboxed = qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
    const QString folder = QStandardPaths::writableLocation(sandboxed ? QStandardPaths::PicturesLocation
                                                                      : QStandardPaths::DocumentsLocation);
    const QFileInfo info(QDir::cleanPath(folder));
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; the unresolved absolute path is
    // used then.
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

} // namespace qrx
