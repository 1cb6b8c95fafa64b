#include "ShareHistoryArchiver.h"

#include "../Platform/QRXClassRegistry.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "../Platform/QRXNotificationCenter.h"
#include "../Platform/QRXPropertyList.h"
#include "../Platform/QRXRegularFile.h"
#include "ShareHistoryThumbnailManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <limits>

namespace qrx {

namespace {

// Far above 500 items with their icons; a bigger file is not ours and is not read into memory.
constexpr qint64 kMaxArchiveBytes = 64 * 1024 * 1024;

// What a history file holds: its items, or why it holds none and what the file is.
struct ReadArchive
{
    QRXResult<QList<ShareHistoryItemModelPtr>> items = QList<ShareHistoryItemModelPtr>();
    QString kind;          // for messages: "a binary property list", "XML", ...
    bool empty = false;    // nothing in it that could be lost
};

ReadArchive readArchive(const QString &path)
{
    ReadArchive read;
    QFile file;
    if (const auto error = QRXRegularFile::open(file, path)) {
        read.items = QRXKeyedUnarchiver::formatError(error->localizedFailureReason());
        read.kind = QStringLiteral("a file that cannot be read");
        return read;
    }
    if (file.size() > kMaxArchiveBytes) {
        read.items = QRXKeyedUnarchiver::formatError(QStringLiteral("the file is too large"));
        read.kind = QStringLiteral("%1 bytes").arg(file.size());
        return read;
    }
    const QByteArray bytes = file.read(std::min(file.size(), kMaxArchiveBytes) + 1);
    read.kind = QRXPropertyList::kindOf(bytes);
    read.empty = bytes.isEmpty();

    // The archiver may be made before anything else has registered the framework's classes.
    QRXClassRegistry::shared().registerClass(ShareHistoryItemModel::staticClass());
    const QSet<QString> allowed{ShareHistoryItemModel::staticClass().name()};
    const auto root = QRXKeyedUnarchiver::unarchivedValue(bytes, allowed);
    if (!root) {
        read.items = root.error();
        return read;
    }
    if (root.value().typeId() != QMetaType::QVariantList) {
        read.items = QRXKeyedUnarchiver::formatError(QStringLiteral("the root is not an array"));
        return read;
    }
    QList<ShareHistoryItemModelPtr> items;
    for (const QVariant &value : root.value().toList()) {
        auto item = std::dynamic_pointer_cast<ShareHistoryItemModel>(value.value<QRXObjectPtr>());
        if (!item) {
            read.items = QRXKeyedUnarchiver::formatError(QStringLiteral("the array holds something other than items"));
            return read;
        }
        items.append(std::move(item));
    }
    read.items = std::move(items);
    return read;
}

// Moves a history file that could not be read out of the way of the new one: it stays beside it,
// named after itself and the time it was last changed. False when it could not be moved.
bool keepDamagedArchive(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;   // gone meanwhile: nothing to keep
    const QString stem = path + QStringLiteral(".damaged-") + info.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = attempt == 1 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
            break;
        qWarning("the share history %s that could not be read is kept as %s", qPrintable(path), qPrintable(target));
        return true;
    }
    qWarning("***ERROR*** the share history %s that could not be read cannot be moved aside; it is not replaced",
             qPrintable(path));
    return false;
}

void writeArchive(const QVariantList &items, const QString &path, bool keepDamaged)
{
    const auto data = QRXKeyedArchiver::archivedData(QVariant(items));
    if (!data) {
        qWarning("***ERROR*** encoding the share history - %s", qPrintable(data.error().localizedFailureReason()));
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    if (keepDamaged && !keepDamagedArchive(path))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data.value()) != data.value().size() || !file.commit())
        qWarning("***ERROR*** writing the share history %s - %s", qPrintable(path), qPrintable(file.errorString()));
}

// Items without a date sort before all others.
qint64 sortSecond(const ShareHistoryItemModelPtr &item)
{
    const QDateTime date = item->shareDate();
    return date.isValid() ? date.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

// The newest save requested: its number and file. Saves run one at a time, in order, so the newest
// always runs; the damaged-file flag of a save left out passes to the next that runs.
struct ShareHistoryArchiver::SaveState
{
    QMutex mutex;
    quint64 newest = 0;
    QString newestPath;
    bool keepDamagedPending = false;
};

ShareHistoryArchiver &ShareHistoryArchiver::sharedArchiverWithUrl(const QUrl &folderURL)
{
    static ShareHistoryArchiver archiver(QUrl::fromLocalFile(
        QDir(folderURL.toLocalFile()).filePath(QString::fromLatin1(ArchiveFileName))));
    return archiver;
}

ShareHistoryArchiver::ShareHistoryArchiver(const QUrl &archiveURL)
    : m_archiveURL(archiveURL)
    , m_saveState(std::make_shared<SaveState>())
{
    m_saveQueue.setMaxThreadCount(1);
    refreshList();
}

ShareHistoryArchiver::~ShareHistoryArchiver()
{
    waitForPendingSaves();
}

void ShareHistoryArchiver::refreshList()
{
    const QString path = m_archiveURL.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m_shareHistoryItems.clear();
        m_keepDamagedFile = false;
        return;
    }
    ReadArchive read = readArchive(path);
    if (!read.items && read.empty) {
        // An empty file is an empty history, as a missing one is: nothing to say, nothing to keep.
        m_shareHistoryItems.clear();
        m_keepDamagedFile = false;
        return;
    }
    if (!read.items) {
        qWarning("***ERROR*** reading the share history %s - %s (it holds %s); it is read as empty%s", qPrintable(path),
                 qPrintable(read.items.error().localizedFailureReason()), qPrintable(read.kind),
                 ", and kept beside the new history, renamed with its date, when that is saved");
        m_shareHistoryItems.clear();
        m_keepDamagedFile = true;
        return;
    }
    m_keepDamagedFile = false;
    QList<ShareHistoryItemModelPtr> sorted = std::move(read.items).value();
    std::stable_sort(sorted.begin(), sorted.end(), [](const ShareHistoryItemModelPtr &a, const ShareHistoryItemModelPtr &b) {
        return sortSecond(a) < sortSecond(b);
    });
    m_shareHistoryItems = std::move(sorted);
}

void ShareHistoryArchiver::archiveShareHistoryItemModel(const ShareHistoryItemModelPtr &item)
{
    removeItemsIfNecessary();
    addShareHistoryItemModel(item);
    QRXNotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ItemAddedNotification));
}

void ShareHistoryArchiver::deleteShareHistoryItem(const ShareHistoryItemModelPtr &item)
{
    removeShareHistoryItem(item);
    saveHistoryItemsToDisk();
}

void ShareHistoryArchiver::deleteAllShareHistoryItems()
{
    m_shareHistoryItems.clear();
    saveHistoryItemsToDisk();
}

QList<ShareHistoryItemModelPtr> ShareHistoryArchiver::shareHistoryItemsNewestFirst() const
{
    QList<ShareHistoryItemModelPtr> items(m_shareHistoryItems.crbegin(), m_shareHistoryItems.crend());
    return items;
}

void ShareHistoryArchiver::waitForPendingSaves()
{
    m_saveQueue.waitForDone();
}

void ShareHistoryArchiver::removeItemsIfNecessary()
{
    if (m_shareHistoryItems.size() < MaximumItemCount)
        return;
    const qsizetype excess = m_shareHistoryItems.size() - (MaximumItemCount - 1);
    for (qsizetype i = 0; i < excess; ++i) {
        ShareHistoryThumbnailManager::deleteThumbnailForGuid(m_shareHistoryItems.constFirst()->guid());
        m_shareHistoryItems.removeFirst();
    }
    saveHistoryItemsToDisk();
}

void ShareHistoryArchiver::addShareHistoryItemModel(const ShareHistoryItemModelPtr &item)
{
    if (!item || item->uploadURL().isEmpty())
        return;
    m_shareHistoryItems.append(item);
    saveHistoryItemsToDisk();
}

void ShareHistoryArchiver::removeShareHistoryItem(const ShareHistoryItemModelPtr &item)
{
    m_shareHistoryItems.removeAll(item);
}

void ShareHistoryArchiver::saveHistoryItemsToDisk()
{
    QVariantList copy;
    copy.reserve(m_shareHistoryItems.size());
    for (const ShareHistoryItemModelPtr &item : std::as_const(m_shareHistoryItems))
        copy.append(QVariant::fromValue(QRXObjectPtr(item)));
    const QString path = m_archiveURL.toLocalFile();
    if (path.isEmpty())
        return;
    // The first save after a damaged file was read moves that file aside first.
    const bool keepDamaged = std::exchange(m_keepDamagedFile, false);
    quint64 number = 0;
    {
        const QMutexLocker lock(&m_saveState->mutex);
        number = ++m_saveState->newest;
        m_saveState->newestPath = path;
    }
    m_saveQueue.start([copy = std::move(copy), path, keepDamaged, number, state = m_saveState] {
        bool keep = keepDamaged;
        {
            const QMutexLocker lock(&state->mutex);
            keep = std::exchange(state->keepDamagedPending, false) || keep;
            if (number != state->newest && path == state->newestPath) {
                state->keepDamagedPending = keep;
                return;
            }
        }
        writeArchive(copy, path, keep);
    });
}

} // namespace qrx
