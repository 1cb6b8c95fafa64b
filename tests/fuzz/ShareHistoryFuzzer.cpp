// The share-history reader: an archive file read by a new archiver, and its items' derived values;
// what was read can be written again (as a save writes it) and reads back as many items.
#include "QRXFuzzSupport.h"

#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/ShareHistory/ShareHistoryArchiver.h>

#include <QDir>
#include <QUrl>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    fuzz::clearScratchFolder();
    const QString path = fuzz::writeScratchFile(QString::fromLatin1(ShareHistoryArchiver::ArchiveFileName),
                                                fuzz::bytes(data, size));
    ShareHistoryArchiver archiver(QUrl::fromLocalFile(path));
    for (const ShareHistoryItemModelPtr &item : archiver.shareHistoryItemsNewestFirst()) {
        (void)item->filename();
        (void)item->shareDateString();
        (void)item->profileIcon().size();
    }
    QVariantList items;
    for (const ShareHistoryItemModelPtr &item : archiver.shareHistoryItems())
        items.append(QVariant::fromValue(QRXObjectPtr(item)));
    const auto written = QRXKeyedArchiver::archivedData(QVariant(items));
    if (!written)
        __builtin_trap();
    const auto again = QRXKeyedUnarchiver::unarchivedValue(written.value(), {ShareHistoryItemModel::staticClass().name()});
    if (!again || again.value().toList().size() != items.size())
        __builtin_trap();
    return 0;
}
