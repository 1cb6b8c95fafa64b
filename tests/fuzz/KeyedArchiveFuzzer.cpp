// Keyed archives, with the share history's item class allowed (the archive's only user).
#include "QRXFuzzSupport.h"

#include <QRXSharing/Platform/QRXClassRegistry.h>
#include <QRXSharing/Platform/QRXKeyedArchiver.h>
#include <QRXSharing/ShareHistory/ShareHistoryItemModel.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    // The class is registered on each call, ahead of decoding, and the allow-list takes its name
    // from the same static class, so both agree on one spelling.
    QRXClassRegistry::shared().registerClass(ShareHistoryItemModel::staticClass());
    const QSet<QString> allowed{ShareHistoryItemModel::staticClass().name()};
    const auto value = QRXKeyedUnarchiver::unarchivedValue(fuzz::bytes(data, size), allowed);
    // Archives again only what decoded; a refused input also returns 0.
    if (value)
        (void)QRXKeyedArchiver::archivedData(value.value());
    return 0;
}
