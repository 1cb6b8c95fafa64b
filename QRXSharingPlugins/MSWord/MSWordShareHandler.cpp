/*
 * Runs Word shares for one capture or several. Both entry points begin the share, set how many
 * captures to expect, then pass each capture to the same send method, which makes a script for it.
 */
#include "MSWordShareHandler.h"

#include "MSWordAppleScript.h"
#include "MSWordStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(MSWordShareHandler)

void MSWordShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                      const QRXProfilePtr &profile)
{
    beginShare(capture, progressDelegate, profile);
    setNumberOfShares(1);
    send(capture);
}

void MSWordShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                       const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    beginShare(captures.isEmpty() ? nullptr : captures.first(), progressDelegate, profile);
    // Set before the loop because success is reported once, after the last capture; three captures
    // mean three scripts and one success.
    setNumberOfShares(captures.size());
    for (const QRXCaptureInfoPtr &capture : captures)
        send(capture);
}

void MSWordShareHandler::send(const QRXCaptureInfoPtr &capture)
{
    // Each capture gets its own temporary sender, and a null capture still sends a script, with an
    // empty URL, so the scripts sent match the count.
    MSWordAppleScript(scriptDelegate()).sendToWordWithFileURL(capture ? capture->fileURL() : QUrl());
}

QRXError MSWordShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    return documentOutputError(errorInfo, {msword::tr("Unable to share to Microsoft Word"), msword::tr("Word is not installed."),
                                           msword::tr("Make sure Microsoft Word is activated and try again."),
                                           msword::tr("An unknown error occurred.")});
}

} // namespace qrx
