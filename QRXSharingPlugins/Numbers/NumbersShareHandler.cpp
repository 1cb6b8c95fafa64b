/*
 * Runs a share into Numbers: it registers the share with the base class, then sends one script for
 * the capture. The script's result comes back through the base class's delegate, so no outcome is
 * reported here.
 */
#include "NumbersShareHandler.h"

#include "NumbersAppleScript.h"
#include "NumbersStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(NumbersShareHandler)

void NumbersShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                  const QRXProfilePtr &profile)
{
    // Must come first, since send() relies on the delegate of the share begun here.
    beginShare(capture, progressDelegate, profile);
    send(capture);
}

// A null capture is sent as an empty URL.
void NumbersShareHandler::send(const QRXCaptureInfoPtr &capture)
{
    NumbersAppleScript(scriptDelegate()).sendToNumbersWithFileURL(capture ? capture->fileURL() : QUrl());
}

// The texts go by position, so the empty third one has to keep its place.
QRXError NumbersShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    // No text of its own for an application that is not activated.
    return documentOutputError(errorInfo, {numbers::tr("Unable to share to Numbers"), numbers::tr("Numbers is not installed."), QString(),
                                           numbers::tr("An unknown error occurred.")});
}

} // namespace qrx
