/*
 * Turns a share into a list of POSIX paths and gives it to a script sender made for this one call.
 * A single capture takes the same route as a list of one. beginShare() comes first, before the
 * sender is given scriptDelegate().
 */
#include "EmailShareHandler.h"

#include "ComVelmarineEmailAppleScript.h"
#include "EmailProfile.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

namespace qrx {

QRX_DEFINE_CLASS(EmailShareHandler)

void EmailShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                     const QRXProfilePtr &profile)
{
    shareCaptures({capture}, progressDelegate, profile);
}

void EmailShareHandler::shareCaptures(const QList<QRXCaptureInfoPtr> &captures,
                                      const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    beginShare(captures.isEmpty() ? nullptr : captures.first(), progressDelegate, profile);
    QStringList paths;
    // A null capture still adds an entry, made from an empty URL, so paths has as many entries as
    // captures.
    for (const QRXCaptureInfoPtr &capture : captures)
        paths << QRXAppleScriptSender::posixPath(capture ? capture->fileURL() : QUrl());
    const auto emailProfile = std::dynamic_pointer_cast<EmailProfile>(profile);
    // Without a mail profile the files are attached.
    ComVelmarineEmailAppleScript(scriptDelegate()).sendEmailWithFiles(paths, emailProfile && emailProfile->embedCapture());
}

QRXError EmailShareHandler::errorForScriptFailure(const QVariantMap &errorInfo) const
{
    return QRXError(QString::fromLatin1(QRXCocoaErrorDomain), appleScriptErrorNumber(errorInfo), errorInfo);
}

} // namespace qrx
