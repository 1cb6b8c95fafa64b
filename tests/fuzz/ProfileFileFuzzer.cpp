// The profile-file loader: one file in a profile folder, loaded with every output's profile class
// registered; what loads is turned back into its dictionary and saved again.
#include "QRXFuzzSupport.h"

#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/QRXSharingProfileManager.h>

#include <QUrl>

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    fuzz::clearScratchFolder();
    fuzz::writeScratchFile(QStringLiteral("profile.plist"), fuzz::bytes(data, size));
    QRXSharingProfileManager manager;
    manager.setSettingsPathOnDisk(QUrl::fromLocalFile(fuzz::scratchFolder()));
    if (manager.loadProfiles()) {
        for (const QRXProfilePtr &profile : manager.allProfiles()) {
            (void)profile->serializeToDictionary();
            (void)profile->isValid();
        }
        manager.saveProfiles();
    }
    fuzz::runPostedEvents();
    return 0;
}
