#pragma once

#include <QRXSharing/AppleScript/QRXAppleScriptSender.h>

#include <QStringList>

namespace qrx {

class QRXAppleScriptTemplate;

using EmailAppleScriptProgressDelegate = QRXAppleScriptProgressDelegate;

// Makes one Outlook message for a whole share: with every file attached, or with the images
// pasted into the body (the first when the message opens, each later one by a follow-up script
// that types a return and pastes). Each script runs on the main thread while the calling thread
// waits; called on the main thread, it runs at once.
class ComVelmarineEmailAppleScript : public QRXAppleScriptSender
{
public:
    explicit ComVelmarineEmailAppleScript(std::shared_ptr<EmailAppleScriptProgressDelegate> delegate);

    // POSIX paths in share order.
    void sendEmailWithFiles(const QStringList &paths, bool shouldEmbed);

    // The first script: all files attached, or the first image pasted; empty when the mail client
    // is not supported.
    QString applescriptForDefaultClientWithTmpImages(const QStringList &paths, bool shouldEmbed);
    // The file name of the default application for "mailto:" URLs; empty when there is none.
    static QString getDefaultMailClient();
    // Whether the workspace knows an application with Outlook's identifier.
    static bool outlookIsInstalled();
    // Supported: the default mail application's name holds "Microsoft Outlook", or Outlook is
    // installed.
    static bool isMailClientSupported();

    static QString applescriptForOutlookAttachment(const QStringList &paths);
    // Both put the image at the path on the clipboard (on the main thread) before answering.
    static QString applescriptForOutlookEmbedded(const QString &path);
    static QString applescriptForOutlookSubsequentEmbed(const QString &path);
    // Each path's block of the model, one after the other.
    static QString buildAttachmentListWithAttachmentModel(const QRXAppleScriptTemplate &attachmentModel,
                                                          const QStringList &paths);

    // Runs the script here and reports; the sender calls it on the main thread.
    void executeAppleScriptOnMainThread(const QString &source);

private:
    void runOnMainThread(const QString &source);
};

} // namespace qrx
