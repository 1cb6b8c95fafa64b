// The FTP listing parser: a LIST reply taken line by line, as the transport does.
#include "QRXFuzzSupport.h"

#include <QRXSharingPlugins/FTP/FTPListingParser.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray listing = fuzz::bytes(data, size);
    QByteArrayView rest(listing);
    while (!rest.isEmpty()) {
        std::optional<QVariantMap> entry;
        const qsizetype taken = FTPListingParser::parseResourceListing(rest, &entry, QDate(2026, 2, 28));
        if (taken <= 0 || taken > rest.size())
            __builtin_trap();
        rest = rest.sliced(taken);
    }
    return 0;
}
