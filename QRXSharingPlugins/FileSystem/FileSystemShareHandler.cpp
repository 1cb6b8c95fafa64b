#include "FileSystemShareHandler.h"

#include "FileSystemProfile.h"
#include "FileSystemStrings.h"

#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingHostDocument.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrx {

QRX_DEFINE_CLASS(FileSystemShareHandler)

namespace {

QRXError invalidProfileError()
{
    return QRXError::withDescription(QString::fromLatin1(filesystem::kErrorDomain), -1,
                                     filesystem::tr("Invalid Profile"),
                                     filesystem::tr("Open Preferences > Sharing to fix this issue."));
}

// "<folder>/<name><extension>"; the extension comes with its dot (QRXFileManager::splitExtension).
QString pathFor(const QString &folder, const QString &name, const QString &extension)
{
    return QRXFileManager::pathInFolder(folder, name + extension);
}

bool namesSomething(const QByteArray &path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

// The longest name the folder's file system takes, in bytes.
qsizetype nameLimit(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

// "<name> (<n>)<extension>", the name shortened at its end (on a character boundary, the extension
// kept) as far as needed for the whole to fit the limit; as it is when even an empty name would not.
QString numberedName(const QString &name, qint64 n, const QString &extension, qsizetype limit)
{
    const QString suffix = QStringLiteral(" (%1)").arg(n) + extension;
    const qsizetype room = limit - QFile::encodeName(suffix).size();
    if (QFile::encodeName(name).size() <= room || room <= 0)
        return name + suffix;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toEnd();
    qsizetype end = name.size();
    while (end > 0 && QFile::encodeName(name.left(end)).size() > room)
        end = characters.toPreviousBoundary();
    return end > 0 ? name.left(end) + suffix : name + suffix;
}

// The names in the folder, read once; none when it cannot be read.
QSet<QByteArray> namesIn(const QString &folder)
{
    QSet<QByteArray> names;
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing))
        names.insert(QByteArray(entry->d_name));
    ::closedir(listing);
    return names;
}

// The first of "<name>", "<name> (1)", "<name> (2)" ... that names nothing yet. The numbered names
// fit the folder's name limit. The folder is read once and the numbers its names take are passed
// over without asking the system about each; a candidate is still checked (a file system that
// ignores case takes names the listing does not show as equal), and counting goes on past one taken.
QString freePath(const QString &folder, const QString &name, const QString &extension)
{
    const QString first = pathFor(folder, name, extension);
    if (!namesSomething(QFile::encodeName(first)))
        return first;
    const qsizetype limit = nameLimit(folder);
    const QSet<QByteArray> taken = namesIn(folder);
    for (qint64 n = 1;; ++n) {
        const QString candidate = numberedName(name, n, extension, limit);
        const QByteArray encoded = QFile::encodeName(candidate);
        if (taken.contains(encoded))
            continue;
        const QString path = QRXFileManager::pathInFolder(folder, candidate);
        if (!namesSomething(QFile::encodeName(path)))
            return path;
    }
}

} // namespace

FileSystemShareHandler::~FileSystemShareHandler()
{
    if (m_savePanel)
        m_savePanel->deleteLater();
}

void FileSystemShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                          const QRXProfilePtr &profile)
{
    m_captureInfo = capture;
    m_progressDelegate = progressDelegate;
    m_profile = profile;
    m_fileSystemProfile = std::dynamic_pointer_cast<FileSystemProfile>(profile);

    if (!m_captureInfo || !m_fileSystemProfile || !m_fileSystemProfile->isValid()) {
        reportFailure(invalidProfileError());
        return;
    }
    const QFileInfo captureFile(m_captureInfo->fileURL().toLocalFile());
    switch (m_fileSystemProfile->fileNameOption()) {
    case FileSystemProfile::FixedName:
        copy(m_fileSystemProfile->fixedFileName(), true);
        break;
    case FileSystemProfile::AutomaticName:
        copy(QRXFileManager::splitExtension(captureFile.fileName()).first, false);
        break;
    case FileSystemProfile::AskForName:
        ask();
        break;
    default:
        // A stored option this output does not know: say so instead of ending the share silently.
        reportFailure(invalidProfileError());
        break;
    }
}

void FileSystemShareHandler::copy(const QString &name, bool replace)
{
    const std::optional<QString> folder = m_fileSystemProfile->currentFolderPath();
    if (!folder || folder->isEmpty()) {
        reportFailure(invalidProfileError());
        return;
    }
    const QString source = m_captureInfo->fileURL().toLocalFile();
    const QString extension = QRXFileManager::splitExtension(QFileInfo(source).fileName()).second;
    const QString destination = replace ? pathFor(*folder, name, extension) : freePath(*folder, name, extension);

    QRXFileManager::createDirectory(*folder);   // a failure shows in the copy
    if (const auto error = QRXFileManager::copyItem(
            source, destination, replace ? QRXFileManager::CopyMode::Replace : QRXFileManager::CopyMode::FailIfExists)) {
        reportFailure(*error);
        return;
    }
    m_captureInfo->setUploadURL(QUrl::fromLocalFile(destination));
    reportSaved();
}

void FileSystemShareHandler::ask()
{
    const std::weak_ptr<FileSystemShareHandler> weakSelf = shared_from_this();
    QRXMainQueue::async([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        const QRXObjectPtr document = self->m_captureInfo->document();
        auto *hostDocument = dynamic_cast<QRXSharingHostDocument *>(document.get());
        if (!hostDocument) {
            self->showSavePanel();
            return;
        }
        hostDocument->runSaveToPanel([weakSelf](bool saved) {
            if (const auto handler = weakSelf.lock())
                handler->documentSaved(saved);
        });
        if (auto *videoDocument = dynamic_cast<QRXSharingVideoSaveDocument *>(document.get())) {
            self->m_captureInfo->setUploadURL(videoDocument->videoSaveControllerSavePanelURL());
            self->reportSaved();
        }
    });
}

void FileSystemShareHandler::documentSaved(bool saved)
{
    if (m_reported)
        return;   // a video document's save was reported when it was requested
    if (!saved) {
        reportCancelled();
        return;
    }
    if (const auto *document = dynamic_cast<const QRXSharingHostDocument *>(m_captureInfo->document().get()))
        m_captureInfo->setUploadURL(document->saveDialogSavePanelURL());
    reportSaved();
}

void FileSystemShareHandler::showSavePanel()
{
    const QFileInfo captureFile(m_captureInfo->fileURL().toLocalFile());
    auto *panel = new QFileDialog(nullptr, filesystem::tr("Save Capture"), FileSystemProfile::lastFolderPath());
    panel->setObjectName(QStringLiteral("FileSystemSavePanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // The copy refuses an existing file, so the panel asks no question it could not honour.
    panel->setOption(QFileDialog::DontConfirmOverwrite);
    const QString extension = captureFile.suffix();
    if (!extension.isEmpty()) {
        panel->setNameFilter(QStringLiteral("*.") + extension);
        panel->setDefaultSuffix(extension);
    }
    panel->selectFile(captureFile.fileName());
    m_savePanel = panel;

    const std::weak_ptr<FileSystemShareHandler> weakSelf = shared_from_this();
    QObject::connect(panel, &QFileDialog::finished, panel, [weakSelf](int result) {
        if (const auto self = weakSelf.lock())
            self->savePanelFinished(result);
    });
    panel->show();   // free-standing, not modal; the share goes on in savePanelFinished
}

void FileSystemShareHandler::savePanelFinished(int result)
{
    const QStringList chosen = m_savePanel ? m_savePanel->selectedFiles() : QStringList();
    m_savePanel = nullptr;
    if (result != QDialog::Accepted || chosen.isEmpty()) {
        reportCancelled();
        return;
    }
    const QString destination = chosen.first();
    if (const auto error = QRXFileManager::copyItem(m_captureInfo->fileURL().toLocalFile(), destination,
                                                    QRXFileManager::CopyMode::FailIfExists)) {
        reportFailure(*error);
        return;
    }
    FileSystemProfile::setLastFolderPath(QFileInfo(destination).absolutePath());
    m_captureInfo->setUploadURL(QUrl::fromLocalFile(destination));
    reportSaved();
}

bool FileSystemShareHandler::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    return true;
}

void FileSystemShareHandler::reportSaved()
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo,
                                                             QRXAttributedString(filesystem::tr("Capture saved")));
}

void FileSystemShareHandler::reportFailure(const QRXError &error)
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

void FileSystemShareHandler::reportCancelled()
{
    if (!claimOutcome() || !m_progressDelegate)
        return;
    m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

} // namespace qrx
