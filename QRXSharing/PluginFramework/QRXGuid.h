#pragma once

#include "../QRXSharingExport.h"

#include <QString>

namespace qrx {

struct QRXSHARING_EXPORT QRXGuid
{
    // A new random UUID as text: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
    static QString guid();
};

} // namespace qrx
