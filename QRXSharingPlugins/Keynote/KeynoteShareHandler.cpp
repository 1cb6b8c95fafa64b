/*
 * Turns captures into AppleScript runs that hand Keynote a file URL. Both share methods go through
 * beginShare before a script is built with scriptDelegate(), so keep that order.
 * errorForScriptFailure supplies the localized texts for a script that fails.
 */
#include "KeynoteShareHandler.h"

#include "KeynoteAppleScript.h"
#include "KeynoteProfile.h"
#include "KeynoteStrings.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(KeynoteShareHandler)

namespace {
QUrl fileURLOf(const QRXCaptureInfoPtr &capture)
{
    return capture ? capture->fileURL() : QUrl();
}
} // namespace

void KeynoteShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile)
{
    beginShare(capture, progressDelegate, profile);
    // A null profile, or one of another type, makes the cast give null, and the script then falls
    // back to the current slide.
    const auto keynoteProfile = std::dynamic_pointer_cast<KeynoteProfile>(profile);
    const qint32 slideOption = keynoteProfile ? keynoteProfile->slideOption() : KeynoteProfile::CurrentSlide;
    KeynoteAppleScript(scriptDelegate()).sendToKeynoteWithFileURL(fileURLOf(capture), slideOption);
}

void KeynoteShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                        const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    // A single capture takes the path that reads the profile's slide option; the loop below does
    // not look at that option.
    if (captures.size() == 1) {
        shareCapture(captures.first(), progressDelegate, profile);
        return;
    }
    beginShare(captures.isEmpty() ? nullptr : captures.first(), progressDelegate, profile);
    for (const QRXCaptureInfoPtr &capture : captures) {
        KeynoteAppleScript sender(scriptDelegate());
        sender.executeAppleScriptOnMainThread(KeynoteAppleScript::applescriptForKeynoteNewSlide(fileURLOf(capture)));
    }
}

QRXError KeynoteShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    // No text of its own for an application that is not activated.
    return documentOutputError(errorInfo, {keynote::tr("Unable to share to Keynote"), keynote::tr("Keynote is not installed."),
                                           QString(), keynote::tr("An unknown error occurred.")});
}

} // namespace qrx
