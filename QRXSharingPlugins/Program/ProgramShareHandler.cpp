/*
 * Checks a share step by step and then hands the file to the workspace. The order matters: the
 * application must be configured before its path can be looked up, and present before its file
 * types are asked for. Each failed check reports one error and returns, so the workspace is not
 * called. After the hand-over, the outcome arrives through a callback that moves to the main
 * thread if needed.
 */
#include "ProgramShareHandler.h"

#include "ProgramProfile.h"
#include "ProgramStrings.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/AppleScript/QRXApplicationFileTypes.h>

#include <QFileInfo>

namespace qrx {

QRX_DEFINE_CLASS(ProgramShareHandler)

namespace {

QRXError programError(const QString &description, const QString &failureReason)
{
    // All failures here share the code -1; only the texts tell them apart.
    return QRXError::withDescription(QString::fromLatin1(program::kErrorDomain), -1, description, failureReason);
}

} // namespace

void ProgramShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile)
{
    // Without a delegate there is nobody to tell, and without a capture nothing to report on, so
    // this ends silently.
    if (!capture || !progressDelegate)
        return;

    const auto programProfile = std::dynamic_pointer_cast<ProgramProfile>(profile);
    const QUrl fileURL = capture->fileURL();
    // A profile of another type fails the cast and is treated like one without an application.
    if (!programProfile || programProfile->applicationURL().isEmpty() || fileURL.isEmpty()) {
        progressDelegate->shareFailedForProfile(
            profile, capture,
            programError(program::tr("Share destination not configured"),
                         program::tr("To select a supported application for this share destination, select Framix > "
                                     "Preferences > Share tab. Select the share destination and click Choose "
                                     "Application.")));
        return;
    }
    const QUrl applicationURL = programProfile->applicationURL();
    // The application may have been removed since it was chosen.
    if (!QRXFileName::status(applicationURL.toLocalFile())) {
        progressDelegate->shareFailedForProfile(
            profile, capture,
            programError(program::tr("Application not found"),
                         program::tr("Please reconfigure this share destination and try again. To edit the share "
                                     "destination, select Framix > Preferences > Share tab and select the destination "
                                     "to edit.")));
        return;
    }
    // Only the last suffix counts, without its dot: "shot.v2.png" gives "png", and the message
    // below puts the dot back.
    const QString extension = QFileInfo(fileURL.path()).suffix();
    if (!applicationSupportsFramixShareTypes(applicationURL, extension)) {
        progressDelegate->shareFailedForProfile(
            profile, capture,
            programError(program::tr("Application not supported"),
                         program::tr("This application does not support .%1 files. Please change the export file "
                                     "format and try again")
                             .arg(extension)));
        return;
    }

    // The callback captures its own copies and not the handler, so it does not depend on the
    // handler still existing.
    QRXWorkspace::shared()->openURLs(
        {fileURL}, applicationURL, [progressDelegate, profile, capture](const std::optional<QRXError> &error) {
            // The error is copied because the reference may no longer be valid when a queued
            // report runs.
            auto report = [progressDelegate, profile, capture, error] {
                if (error)
                    progressDelegate->shareFailedForProfile(profile, capture, error);
                else
                    progressDelegate->shareCompletedSuccessfullyForProfile(profile, capture, std::nullopt);
            };
            // The host hears about a share on the main thread, wherever the workspace finished.
            if (QRXMainQueue::isMainThread())
                report();
            else
                QRXMainQueue::async(std::move(report));
        });
}

} // namespace qrx
