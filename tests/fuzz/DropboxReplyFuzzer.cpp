// The Dropbox output's token reply, as its keychain record keeps it.
#include "QRXFuzzSupport.h"

#include <QRXSharingPlugins/Dropbox/DropboxTokenStore.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    if (const auto tokens = DropboxTokens::fromRecord(fuzz::bytes(data, size))) {
        (void)tokens->record();
        (void)tokens->expiresWithin(60);
    }
    return 0;
}
