/*
 * Runs one Excel share: it records the share with the base class, sends one script for the
 * capture, and supplies Excel's wording if that script fails.
 */
#include "MSExcelShareHandler.h"

#include "MSExcelAppleScript.h"
#include "MSExcelStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(MSExcelShareHandler)

void MSExcelShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile)
{
    beginShare(capture, progressDelegate, profile);
    // A null capture is sent as an empty URL. The sender is a temporary, destroyed at the end of
    // this statement.
    MSExcelAppleScript(scriptDelegate()).sendToExcelWithFileURL(capture ? capture->fileURL() : QUrl());
}

QRXError MSExcelShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    // The texts are positional: title, application missing, activation advice, then the fallback.
    return documentOutputError(errorInfo,
                               {msexcel::tr("Unable to share to Microsoft Excel"), msexcel::tr("Excel is not installed."),
                                msexcel::tr("Make sure Microsoft Excel is activated and try again."),
                                msexcel::tr("An unknown error occurred.")});
}

} // namespace qrx
