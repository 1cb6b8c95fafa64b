#include "ShareHistoryArchiver.h"

#include "../Platform/QRXClassRegistry.h"
#include "../Platform/QRXFileName.h"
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
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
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
        if (::rename(QRXFileName::encode(path).constData(), QRXFileName::encode(target).constData()) != 0)
            break;
        qWarning("the share history %s that could not be read is kept as %s", qPrintable(path), qPrintable(target));
        return true;
    }
    qWarning("***ERROR*** the share history %s that could not be read cannot be moved aside; it is not replaced",
             qPrintable(path));
    return false;
}

QString describe(const ShareHistoryItemModelPtr &item)
{
    return QStringLiteral("the share of %1 to %2 on %3")
        .arg(QRXFileName::urlText(item->fileURL()), item->shareDestinationName(),
             item->shareDate().toString(Qt::ISODate));
}

// The archive of the items; an item that cannot be written (a value no property list holds) is
// left out, logged the first time (`reported` holds the items told of), and every other item is
// written.
QRXResult<QByteArray> encodeArchive(const QList<ShareHistoryItemModelPtr> &items, QSet<QString> &reported)
{
    QVariantList values;
    values.reserve(items.size());
    for (const ShareHistoryItemModelPtr &item : items)
        values.append(QVariant::fromValue(QRXObjectPtr(item)));
    auto data = QRXKeyedArchiver::archivedData(QVariant(values));
    if (data)
        return data;
    values.clear();
    for (const ShareHistoryItemModelPtr &item : items) {
        if (const auto alone = QRXKeyedArchiver::archivedData(*item); !alone) {
            const QString what = describe(item);
            if (!reported.contains(what)) {
                reported.insert(what);
                qWarning("***ERROR*** %s is left out of the share history: it cannot be written - %s",
                         qPrintable(what), qPrintable(alone.error().localizedFailureReason()));
            }
            continue;
        }
        values.append(QVariant::fromValue(QRXObjectPtr(item)));
    }
    return QRXKeyedArchiver::archivedData(QVariant(values));
}

void writeArchive(const QList<ShareHistoryItemModelPtr> &items, const QString &path, bool keepDamaged,
                  QSet<QString> &reported)
{
    const auto data = encodeArchive(items, reported);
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
    QSet<QString> reportedUnwritable;   // only ever touched by the one save worker
};

ShareHistoryArchiver &ShareHistoryArchiver::sharedArchiverWithUrl(const QUrl &folderURL)
{
    // Lives to the end of the process, which waits for its pending saves as it exits; its items are
    // not taken apart one by one then (the system takes back their memory at once).
    static ShareHistoryArchiver *const archiver = [&] {
        auto *shared = new ShareHistoryArchiver(QUrl::fromLocalFile(
            QDir(folderURL.toLocalFile()).filePath(QString::fromLatin1(ArchiveFileName))));
        std::atexit([] { sharedArchiverWithUrl(QUrl()).waitForPendingSaves(); });
        return shared;
    }();
    return *archiver;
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
    // Each item's second worked out once, not in every comparison.
    const QList<ShareHistoryItemModelPtr> items = std::move(read.items).value();
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(static_cast<size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order.emplace_back(sortSecond(items.at(i)), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ShareHistoryItemModelPtr> sorted;
    sorted.reserve(items.size());
    for (const auto &[second, index] : order)
        sorted.append(items.at(index));
    m_shareHistoryItems = std::move(sorted);
}

void ShareHistoryArchiver::archiveShareHistoryItemModel(const ShareHistoryItemModelPtr &item)
{
    // One save holds both changes: the trimmed list with the new item.
    const bool trimmed = removeItemsIfNecessary();
    const bool added = addShareHistoryItemModel(item);
    if (trimmed || added)
        saveHistoryItemsToDisk();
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

bool ShareHistoryArchiver::removeItemsIfNecessary()
{
    if (m_shareHistoryItems.size() < MaximumItemCount)
        return false;
    const qsizetype excess = m_shareHistoryItems.size() - (MaximumItemCount - 1);
    for (qsizetype i = 0; i < excess; ++i) {
        ShareHistoryThumbnailManager::deleteThumbnailForGuid(m_shareHistoryItems.constFirst()->guid());
        m_shareHistoryItems.removeFirst();
    }
    return true;
}

bool ShareHistoryArchiver::addShareHistoryItemModel(const ShareHistoryItemModelPtr &item)
{
    if (!item || item->uploadURL().isEmpty())
        return false;
    m_shareHistoryItems.append(item);
    return true;
}

void ShareHistoryArchiver::removeShareHistoryItem(const ShareHistoryItemModelPtr &item)
{
    m_shareHistoryItems.removeAll(item);
}

void ShareHistoryArchiver::saveHistoryItemsToDisk()
{
    QList<ShareHistoryItemModelPtr> copy = m_shareHistoryItems;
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
        writeArchive(copy, path, keep, state->reportedUnwritable);
    });
}

} // namespace qrx
