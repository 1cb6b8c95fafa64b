// The share-history reader: an archive file read by a new archiver, and its items' derived values.
#include "QRXFuzzSupport.h"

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
    return 0;
}
