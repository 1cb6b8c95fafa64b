#include "FileSystemShareHandler.h"

#include "FileSystemProfile.h"
#include "FileSystemStrings.h"

#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingHostDocument.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>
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

bool isFolder(const QString &path)
{
    const auto status = QRXFileName::status(path);
    return status && status->isDirectory;
}

bool namesSomething(const QByteArray &path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

// The longest name the folder's file system takes, in bytes.
qsizetype nameLimit(const QString &folder)
{
    const long limit = ::pathconf(QRXFileName::encode(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

// "<name> (<n>)<extension>", the name shortened at its end (on a character boundary, the extension
// kept) as far as needed for the whole to fit the limit; as it is when even an empty name would not.
QString numberedName(const QString &name, qint64 n, const QString &extension, qsizetype limit)
{
    const QString suffix = QStringLiteral(" (%1)").arg(n) + extension;
    const qsizetype room = limit - QRXFileName::encode(suffix).size();
    if (QRXFileName::encode(name).size() <= room || room <= 0)
        return name + suffix;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toEnd();
    qsizetype end = name.size();
    while (end > 0 && QRXFileName::encode(name.left(end)).size() > room)
        end = characters.toPreviousBoundary();
    return end > 0 ? name.left(end) + suffix : name + suffix;
}

// The numbers n for which the folder holds the name numberedName(name, n, extension), read from one
// listing of the folder (none when it cannot be read); numbers above the folder's size are left out,
// as the first free one is never among them.
std::vector<bool> numbersTaken(const QString &folder, const QString &name, const QString &extension, qsizetype limit)
{
    std::vector<bool> taken;
    DIR *listing = ::opendir(QRXFileName::encode(folder).constData());
    if (!listing)
        return taken;
    const QByteArray ending = QByteArrayLiteral(")") + QRXFileName::encode(extension);
    // What comes before " (" for numbers of each count of digits (a longer number may shorten it).
    std::vector<std::optional<QByteArray>> bases(20);
    std::vector<qint64> numbers;
    qsizetype entries = 0;
    while (const dirent *entry = ::readdir(listing)) {
        ++entries;
        const QByteArrayView entryName(entry->d_name);
        if (!entryName.endsWith(ending))
            continue;
        const QByteArrayView inner = entryName.first(entryName.size() - ending.size());
        const qsizetype open = inner.lastIndexOf(QByteArrayView(" ("));
        if (open < 0)
            continue;
        const QByteArrayView digits = inner.sliced(open + 2);
        if (digits.isEmpty() || digits.size() >= qsizetype(bases.size()) || digits.front() == '0'
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        if (!ok || n < 1)
            continue;
        std::optional<QByteArray> &base = bases[static_cast<size_t>(digits.size())];
        if (!base) {
            const QByteArray numbered = QRXFileName::encode(numberedName(name, n, extension, limit));
            base = numbered.left(numbered.size() - ending.size() - digits.size() - 2);
        }
        if (inner.first(open) == *base)
            numbers.push_back(n);
    }
    ::closedir(listing);
    taken.assign(static_cast<size_t>(entries) + 2, false);
    for (const qint64 n : numbers) {
        if (n < qint64(taken.size()))
            taken[static_cast<size_t>(n)] = true;
    }
    return taken;
}

// The first of "<name>", "<name> (1)", "<name> (2)" ... that names nothing yet. The numbered names
// fit the folder's name limit. The folder is read once and the numbers its names take are passed
// over without asking the system about each; the candidate is still checked (a file system that
// ignores case takes names the listing does not show as equal), and counting goes on past one taken.
QString freePath(const QString &folder, const QString &name, const QString &extension)
{
    const QString first = pathFor(folder, name, extension);
    if (!namesSomething(QRXFileName::encode(first)))
        return first;
    const qsizetype limit = nameLimit(folder);
    const std::vector<bool> taken = numbersTaken(folder, name, extension, limit);
    for (qint64 n = 1;; ++n) {
        if (n < qint64(taken.size()) && taken[static_cast<size_t>(n)])
            continue;
        const QString path = QRXFileManager::pathInFolder(folder, numberedName(name, n, extension, limit));
        if (!namesSomething(QRXFileName::encode(path)))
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

    // A folder that could not be made fails the share with its own cause (a folder above that is
    // closed to writing, say), not with the copy's "no such file" that would follow from it.
    if (const auto error = QRXFileManager::createDirectory(*folder); error && !isFolder(*folder)) {
        reportFailure(*error);
        return;
    }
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
