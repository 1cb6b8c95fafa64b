// The user-defaults file: read when the store switches to it, then read back key by key.
#include "QRXFuzzSupport.h"

#include <QRXSharing/Platform/QRXUserDefaults.h>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    fuzz::clearScratchFolder();
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    defaults.setFilePath(fuzz::writeScratchFile(QStringLiteral("UserDefaults.plist"), fuzz::bytes(data, size)));
    for (const char *key : {"BoxAPIBaseURL", "ClipharborAPI", "kPreviousSaveFolder", "GoogleClientID"}) {
        (void)defaults.stringForKey(QString::fromLatin1(key));
        (void)defaults.integerForKey(QString::fromLatin1(key));
        (void)defaults.boolForKey(QString::fromLatin1(key));
    }
    return 0;
}
