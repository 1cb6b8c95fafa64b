// The hosting service's REST reply: XML parsed into nested dictionaries, and read as its callers do.
#include "QRXFuzzSupport.h"

#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTResponse.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QRXRESTResponse response = QRXRESTResponse::withData(fuzz::bytes(data, size));
    for (auto it = response.results().constBegin(); it != response.results().constEnd(); ++it) {
        (void)response.valueForTag(it.key());
        (void)response.dictionaryForTag(it.key());
        (void)response.listForTag(it.key());
    }
    (void)response.errorDictionary();
    (void)response.description();
    return 0;
}
