// The URL relay's line: what a sender writes to the running host, taken as the host takes it.
#include "QRXFuzzSupport.h"

#include <host/QRXShareUrlRelay.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QUrl url = host::QRXShareUrlRelay::urlFromLine(fuzz::bytes(data, size));
    (void)host::QRXShareUrlRelay::isHostUrl(url);
    (void)url.toEncoded();
    return 0;
}
