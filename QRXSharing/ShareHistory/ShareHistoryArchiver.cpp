#include "ShareHistoryArchiver.h"

#include "../Platform/QRXClassRegistry.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "../Platform/QRXNotificationCenter.h"
#include "../Platform/QRXRegularFile.h"
#include "ShareHistoryThumbnailManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace qrx {

namespace {

// Far above 500 items with their icons; a bigger file is not ours and is not read into memory.
constexpr qint64 kMaxArchiveBytes = 64 * 1024 * 1024;

QRXResult<QList<ShareHistoryItemModelPtr>> readArchive(const QString &path)
{
    QFile file;
    if (const auto error = QRXRegularFile::open(file, path))
        return QRXKeyedUnarchiver::formatError(error->localizedFailureReason());
    if (file.size() > kMaxArchiveBytes)
        return QRXKeyedUnarchiver::formatError(QStringLiteral("the file is too large"));
    const QByteArray bytes = file.read(std::min(file.size(), kMaxArchiveBytes) + 1);

    // The archiver may be made before anything else has registered the framework's classes.
    QRXClassRegistry::shared().registerClass(ShareHistoryItemModel::staticClass());
    const QSet<QString> allowed{ShareHistoryItemModel::staticClass().name()};
    const auto root = QRXKeyedUnarchiver::unarchivedValue(bytes, allowed);
    if (!root)
        return root.error();
    if (root.value().typeId() != QMetaType::QVariantList)
        return QRXKeyedUnarchiver::formatError(QStringLiteral("the root is not an array"));
    QList<ShareHistoryItemModelPtr> items;
    for (const QVariant &value : root.value().toList()) {
        auto item = std::dynamic_pointer_cast<ShareHistoryItemModel>(value.value<QRXObjectPtr>());
        if (!item)
            return QRXKeyedUnarchiver::formatError(QStringLiteral("the array holds something other than items"));
        items.append(std::move(item));
    }
    return items;
}

void writeArchive(const QVariantList &items, const QString &path)
{
    const auto data = QRXKeyedArchiver::archivedData(QVariant(items));
    if (!data) {
        qWarning("***ERROR*** encoding the share history - %s", qPrintable(data.error().localizedFailureReason()));
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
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

ShareHistoryArchiver &ShareHistoryArchiver::sharedArchiverWithUrl(const QUrl &folderURL)
{
    static ShareHistoryArchiver archiver(QUrl::fromLocalFile(
        QDir(folderURL.toLocalFile()).filePath(QString::fromLatin1(ArchiveFileName))));
    return archiver;
}

ShareHistoryArchiver::ShareHistoryArchiver(const QUrl &archiveURL)
    : m_archiveURL(archiveURL)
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
        return;
    }
    auto items = readArchive(path);
    if (!items) {
        qWarning("***ERROR*** reading the share history %s - %s; it is read as empty", qPrintable(path),
                 qPrintable(items.error().localizedFailureReason()));
        m_shareHistoryItems.clear();
        return;
    }
    QList<ShareHistoryItemModelPtr> sorted = std::move(items).value();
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
    m_saveQueue.start([copy = std::move(copy), path] { writeArchive(copy, path); });
}

} // namespace qrx
