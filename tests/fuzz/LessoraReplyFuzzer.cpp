// The Lessora output's replies: locations, entitlements, the instance, media, owners and product.
#include "QRXFuzzSupport.h"

#include <QRXSharingPlugins/Lessora/LessoraModels.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    // One copy serves all eight decoders. Each gets the whole input, whatever the one before made
    // of it, and its result is dropped, so a refusal is an ordinary outcome and just a crash
    // counts.
    const QByteArray bytes = fuzz::bytes(data, size);
    (void)Location::decode(bytes);
    (void)EntitlementsLocations::decode(bytes);
    (void)EntitlementsLocationsResponse::decode(bytes);
    (void)LessoraInstance::decode(bytes);
    (void)LessoraCreateMediaRequest::decode(bytes);
    (void)LessoraOwner::decode(bytes);
    (void)LessoraMedia::decode(bytes);
    (void)QRXProductInfo::decode(bytes);
    return 0;
}
