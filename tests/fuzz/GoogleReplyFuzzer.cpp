// The Google outputs' sign-in: the authorization (token reply and keychain record).
#include "QRXFuzzSupport.h"

#include <QRXSharing/Google/GoogleAuthorization.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    (void)GoogleAuthorization::deserialize(fuzz::bytes(data, size));
    return 0;
}
