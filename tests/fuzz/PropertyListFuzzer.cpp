// Property lists (profile files, user defaults, the share history): any bytes give a value or an
// error, and whatever was read can be written again and reads back.
#include "QRXFuzzSupport.h"

#include <QRXSharing/Platform/QRXPropertyList.h>

using qrx::QRXPropertyList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qrx::fuzz::initialise();
    const auto value = QRXPropertyList::deserialize(qrx::fuzz::bytes(data, size));
    if (!value)
        return 0;
    for (const auto format : {QRXPropertyList::Format::XML, QRXPropertyList::Format::Binary}) {
        const auto written = QRXPropertyList::serialize(value.value(), format);
        if (!written || !QRXPropertyList::deserialize(written.value()))
            __builtin_trap();
    }
    return 0;
}
