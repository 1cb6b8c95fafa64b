#pragma once

#include <QString>
#include <QVariantMap>

namespace qrx {

// The installation test of the outputs that drive desktop applications by AppleScript.
class QRXSharingApplescriptHelpers
{
public:
    // Whether the scripting system can resolve the application of this name ("Keynote"). In an
    // application sandbox the answer is yes without looking; a name with control characters is
    // never installed. Runs a nested script engine synchronously on the calling thread.
    static bool isApplicationInstalled(const QString &applicationName);

    // A new copy of the error dictionary the outputs report for an application that is not
    // installed (error number 5001).
    static QVariantMap uninstalledErrorDictionary();
};

} // namespace qrx
