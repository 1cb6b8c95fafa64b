/*
 * Runs PowerPoint shares, sending one script per capture. A single capture follows the profile's
 * slide option, while several captures each get a new slide whatever the profile says. Both paths
 * begin the share and set the count before sending, so the base class knows which capture is the
 * last.
 */
#include "MSPowerPointShareHandler.h"

#include "MSPowerPointAppleScript.h"
#include "MSPowerPointProfile.h"
#include "MSPowerPointStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(MSPowerPointShareHandler)

namespace {
QUrl fileURLOf(const QRXCaptureInfoPtr &capture)
{
    return capture ? capture->fileURL() : QUrl();
}
} // namespace

void MSPowerPointShareHandler::shareCapture(const QRXCaptureInfoPtr &capture,
                                            const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    // This comes first because determineScriptText reads the capture and profile back from the
    // share rather than taking them as arguments.
    beginShare(capture, progressDelegate, profile);
    setNumberOfShares(1);
    MSPowerPointAppleScript(scriptDelegate()).sendToPowerPointWithFileURL(fileURLOf(capture), determineScriptText());
}

void MSPowerPointShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                             const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    // A list of one is treated as a single share, so the profile's slide option still applies.
    if (captures.size() == 1) {
        shareCapture(captures.first(), progressDelegate, profile);
        return;
    }
    // The first capture stands for the whole share; an empty list begins with null, a count of 0
    // and no scripts.
    beginShare(captures.isEmpty() ? nullptr : captures.first(), progressDelegate, profile);
    setNumberOfShares(captures.size());
    for (const QRXCaptureInfoPtr &capture : captures) {
        const QUrl fileURL = fileURLOf(capture);
        MSPowerPointAppleScript(scriptDelegate())
            .sendToPowerPointWithFileURL(fileURL, MSPowerPointAppleScript::getAddSlideScriptTextWithURL(fileURL));
    }
}

QString MSPowerPointShareHandler::determineScriptText() const
{
    const auto powerPointProfile = std::dynamic_pointer_cast<MSPowerPointProfile>(profile());
    const QUrl fileURL = fileURLOf(captureInfo());
    // A missing profile, or one of another type, fails this test and falls through to the current
    // slide.
    if (powerPointProfile && powerPointProfile->slideOption() == MSPowerPointProfile::AddSlide)
        return MSPowerPointAppleScript::getAddSlideScriptTextWithURL(fileURL);
    return MSPowerPointAppleScript::getCurrentSlideScriptTextWithURL(fileURL);
}

QRXError MSPowerPointShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    return documentOutputError(errorInfo, {mspowerpoint::tr("Unable to share to Microsoft PowerPoint"),
                                           mspowerpoint::tr("Powerpoint is not installed."),
                                           mspowerpoint::tr("Make sure Microsoft PowerPoint is activated and try again."),
                                           mspowerpoint::tr("An unknown error occurred.")});
}

} // namespace qrx
