/*
 * Runs a share of one or more captures into Pages, with one script for each capture. The share is
 * registered with the base class once, before the first script, and results come back through the
 * base class's delegate.
 */
#include "PagesShareHandler.h"

#include "PagesAppleScript.h"
#include "PagesStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(PagesShareHandler)

void PagesShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                  const QRXProfilePtr &profile)
{
    beginShare(capture, progressDelegate, profile);
    send(capture);
}

// The first capture stands for the whole list in beginShare(), or null when the list is empty. The
// scripts are then sent in list order.
void PagesShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                   const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    beginShare(captures.isEmpty() ? nullptr : captures.first(), progressDelegate, profile);
    for (const QRXCaptureInfoPtr &capture : captures)
        send(capture);
}

// A null entry is not skipped but sent with an empty URL.
void PagesShareHandler::send(const QRXCaptureInfoPtr &capture)
{
    PagesAppleScript(scriptDelegate()).sendToPagesWithFileURL(capture ? capture->fileURL() : QUrl());
}

// The order of the texts is fixed, so the empty one cannot be dropped.
QRXError PagesShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    // No text of its own for an application that is not activated.
    return documentOutputError(errorInfo, {pages::tr("Unable to share to Pages"), pages::tr("Pages is not installed."), QString(),
                                           pages::tr("An unknown error occurred.")});
}

} // namespace qrx
