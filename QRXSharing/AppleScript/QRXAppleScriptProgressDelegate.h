#pragma once

#include <QVariantMap>

namespace qrx {

// How a script sender reports one script to the share handler that started it.
class QRXAppleScriptProgressDelegate
{
public:
    virtual ~QRXAppleScriptProgressDelegate() = default;

    // The script failed: the engine's error dictionary ("NSAppleScriptErrorNumber",
    // "NSAppleScriptErrorBriefMessage", ...), or the not-installed dictionary (number 5001).
    virtual void failedWithError(const QVariantMap &errorInfo) = 0;
    virtual void completedSuccessfully() = 0;
};

} // namespace qrx
