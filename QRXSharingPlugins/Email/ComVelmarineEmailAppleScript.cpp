/*
 * Puts files into a new Microsoft Outlook message by filling AppleScript templates and running
 * them on the main thread. As attachments, all files go into one script; embedded, the images
 * travel one at a time over the clipboard, and a script types the paste shortcut for each.
 * Building an embedding script therefore also replaces the clipboard, and that script has to run
 * before the next one is built. An empty script means that no supported mail client was found,
 * which is reported to the delegate.
 */
#include "ComVelmarineEmailAppleScript.h"

#include "EmailStrings.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/AppleScript/QRXAppleScriptTemplate.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

namespace qrx {

namespace {

using Argument = QRXAppleScriptTemplate::Argument;

// One attached file: its path.
const QRXAppleScriptTemplate kAttachment(
    {
        R"( set theFile to "%@" )",
        " set appleScriptPath to (POSIX file theFile) as alias ",
        " make new attachment at myMessage with properties {file:appleScriptPath} ",
    },
    "\n");

// The attachment blocks of every file.
const QRXAppleScriptTemplate kAttachmentMessage(
    {
        R"(tell application "Microsoft Outlook" )",
        " activate ",
        " try ",
        " set myMessage to make new outgoing message",
        " %@  open myMessage ",
        " end try ",
        " end tell",
    },
    "\n",
    QRXAppleScriptTemplate::LineEnds::BetweenLines);

// Opens the new message, moves seven fields on to its body, types a return and pastes.
const QRXAppleScriptTemplate kEmbeddedMessage(
    {
        R"(tell application "Microsoft Outlook" )",
        " activate ",
        " try ",
        " set myMessage to make new outgoing message ",
        " open myMessage ",
        " delay 1 ",
        R"( tell application "System Events" )",
        " repeat 7 times ",
        " keystroke tab ",
        " end repeat ",
        " keystroke return ",
        R"( keystroke "v" using command down )",
        " end tell ",
        " end try ",
        " end tell ",
    },
    "\n");

// Types a return and pastes into the message in front.
const QRXAppleScriptTemplate kSubsequentEmbed(
    {
        R"(tell application "Microsoft Outlook" )",
        " activate ",
        " try ",
        R"( tell application "System Events" )",
        " keystroke return ",
        R"( keystroke "v" using command down )",
        " end tell ",
        " end try ",
        " end tell ",
    },
    "\n");

// The image at the path becomes the clipboard's only content; a file that is no image leaves the
// clipboard empty.
void putImageOnClipboard(const QString &path)
{
    // Waits for the main thread, because the script that pastes must not start before the image is
    // in place.
    QRXMainQueue::sync([&path] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        // Cleared before loading, so that a file that is no image does not leave older content to
        // be pasted into the message.
        clipboard->clear();
        const QImage image(path);
        if (!image.isNull())
            clipboard->setImage(image);
    });
}

} // namespace

ComVelmarineEmailAppleScript::ComVelmarineEmailAppleScript(std::shared_ptr<EmailAppleScriptProgressDelegate> delegate)
    : QRXAppleScriptSender(QString(), std::move(delegate))
{
}

void ComVelmarineEmailAppleScript::sendEmailWithFiles(const QStringList &paths, bool shouldEmbed)
{
    if (paths.isEmpty())
        return;
    const QString first = applescriptForDefaultClientWithTmpImages(paths, shouldEmbed);
    // The paths are known not to be empty here, so an empty script can only come from the mail
    // client check.
    if (first.isEmpty()) {
        if (delegate()) {
            const QString hostName = QCoreApplication::applicationName();
            delegate()->failedWithError(
                {{QString::fromLatin1(QRXLocalizedDescriptionKey), email::tr("Unsupported email client")},
                 {QString::fromLatin1(QRXLocalizedFailureReasonKey),
                  email::tr("%@ only supports Microsoft Outlook.").replace(QLatin1String("%@"), hostName)}});
        }
        return;
    }
    runOnMainThread(first);
    // The attachment script already covers all the files, whereas the embedding script has pasted
    // only the first.
    if (!shouldEmbed)
        return;
    // Starts at 1 because the first image went in with the new message. Three paths thus run three
    // scripts: one that opens the message and pastes, and two that paste into it. Each pass fills
    // the clipboard and runs its script before the next image replaces it.
    for (qsizetype i = 1; i < paths.size(); ++i)
        runOnMainThread(applescriptForOutlookSubsequentEmbed(paths.at(i)));
}

QString ComVelmarineEmailAppleScript::applescriptForDefaultClientWithTmpImages(const QStringList &paths, bool shouldEmbed)
{
    if (!isMailClientSupported() || paths.isEmpty())
        return {};
    // Embedding uses only the first path here; sendEmailWithFiles() adds the others.
    return shouldEmbed ? applescriptForOutlookEmbedded(paths.first()) : applescriptForOutlookAttachment(paths);
}

QString ComVelmarineEmailAppleScript::getDefaultMailClient()
{
    const QUrl application = QRXWorkspace::shared()->urlForApplicationToOpenScheme(QStringLiteral("mailto"));
    if (application.isEmpty())
        return {};
    // The last part of the application's path, extension included: "/Applications/Mail.app" gives
    // "Mail.app".
    return QFileInfo(application.toLocalFile()).fileName();
}

bool ComVelmarineEmailAppleScript::outlookIsInstalled()
{
    return !QRXWorkspace::shared()->urlsForApplication(QString::fromLatin1(email::kOutlookIdentifier)).isEmpty();
}

bool ComVelmarineEmailAppleScript::isMailClientSupported()
{
    // Outlook need not be the default client, since the scripts address it by name; being
    // installed is enough. The name is searched for within the file name because that carries an
    // extension.
    return getDefaultMailClient().contains(QLatin1String(email::kOutlookName)) || outlookIsInstalled();
}

QString ComVelmarineEmailAppleScript::applescriptForOutlookAttachment(const QStringList &paths)
{
    // The blocks are passed as script because they are AppleScript themselves, while each path is
    // passed as string text because it lands between quotes in its block.
    return kAttachmentMessage.fill({Argument::script(buildAttachmentListWithAttachmentModel(kAttachment, paths))});
}

QString ComVelmarineEmailAppleScript::applescriptForOutlookEmbedded(const QString &path)
{
    // The clipboard is filled while the script is being built; the script itself contains no trace
    // of the path.
    putImageOnClipboard(path);
    return kEmbeddedMessage.fill();
}

QString ComVelmarineEmailAppleScript::applescriptForOutlookSubsequentEmbed(const QString &path)
{
    putImageOnClipboard(path);
    return kSubsequentEmbed.fill();
}

QString ComVelmarineEmailAppleScript::buildAttachmentListWithAttachmentModel(const QRXAppleScriptTemplate &attachmentModel,
                                                                            const QStringList &paths)
{
    QString list;
    for (const QString &path : paths)
        list = QLatin1Char(' ') + list + attachmentModel.fill({Argument::stringText(path)}) + QStringLiteral(" \n");
    return list;
}

// Does not change threads itself; runOnMainThread() is the way in from elsewhere.
void ComVelmarineEmailAppleScript::executeAppleScriptOnMainThread(const QString &source)
{
    executeAppleScript(source);
}

void ComVelmarineEmailAppleScript::runOnMainThread(const QString &source)
{
    // Capturing the source by reference depends on the call waiting until the block has run.
    QRXMainQueue::sync([this, &source] { executeAppleScriptOnMainThread(source); });
}

} // namespace qrx
