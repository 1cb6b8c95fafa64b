// A small host on the installed framework: lists the outputs, then shares a capture into a folder.
// Usage: consumer CAPTURE FOLDER
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

// Prints how the share ended and ends the event loop (on the main thread: outputs report from any).
class Outcome : public qrx::QRXSharingProgressDelegateProtocol
{
    QRX_OBJECT(Outcome)
public:
    void shareCompletedSuccessfullyForProfile(const qrx::QRXProfilePtr &, const qrx::QRXCaptureInfoPtr &,
                                              const std::optional<qrx::QRXAttributedString> &) override
    {
        finish(QStringLiteral("shared"), 0);
    }
    void shareFailedForProfile(const qrx::QRXProfilePtr &, const qrx::QRXCaptureInfoPtr &,
                               const std::optional<qrx::QRXError> &error) override
    {
        finish(QStringLiteral("failed: ") + (error ? error->localizedDescription() : QString()), 1);
    }
    void shareCancelledForProfile(const qrx::QRXProfilePtr &, const qrx::QRXCaptureInfoPtr &) override
    {
        finish(QStringLiteral("cancelled"), 1);
    }
    bool shareUpdateProgress(float, const qrx::QRXProfilePtr &, const qrx::QRXCaptureInfoPtr &, qint64, qint64) override
    {
        return true;
    }

private:
    // Queued on qApp, so the lambda runs in the application's thread and only once its event loop
    // is turning. A share that ends inside shareCapture, before exec starts, is still handled: a
    // direct exit call at that point would have no loop to stop. The text and status are captured
    // by value because the caller returns before they are used.
    static void finish(const QString &text, int status)
    {
        QMetaObject::invokeMethod(qApp, [text, status] {
            QTextStream(stdout) << text << Qt::endl;
            QCoreApplication::exit(status);
        }, Qt::QueuedConnection);
    }
};
QRX_DEFINE_CLASS(Outcome)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name counts as one, so a capture and a folder make three. Wrong usage exits with
    // 2, apart from the 1 of a failed or cancelled share.
    if (arguments.size() != 3)
        return 2;
    const qrx::QRXSharingOutputManager outputs;
    QTextStream out(stdout);
    for (const QString &identifier : outputs.allOutputIdentifiers())
        out << identifier << '\t' << outputs.outputNameFor(identifier).value_or(QString()) << '\n';
    // Outcome writes through a stream of its own, so the list must leave this buffer first or it
    // could appear after the result.
    out.flush();

    // The folder output, with a fixed folder and the capture's own name.
    const QString folderOutput = QStringLiteral("com.velmarine.shareplugin.FileSystem");
    const qrx::QRXProfileClass *profileClass = outputs.profileClassFor(folderOutput);
    if (!profileClass)
        return 1;
    // Starting from the default profile's dictionary keeps its other settings; the inserts below
    // replace just three keys.
    QVariantMap settings = profileClass->defaultProfile()->serializeToDictionary();
    settings.insert(QStringLiteral("fileNameOption"), 1);
    settings.insert(QStringLiteral("folderOption"), 1);
    settings.insert(QStringLiteral("fixedFolderPath"), arguments.at(2));
    const qrx::QRXProfilePtr profile = profileClass->profileWithDictionary(settings);

    auto capture = std::make_shared<qrx::QRXSharingCaptureInfo>();
    capture->setFileURL(QUrl::fromLocalFile(QFileInfo(arguments.at(1)).absoluteFilePath()));
    // Drops only the last suffix: "shot.v2.png" gives the title "shot.v2".
    capture->setTitle(QFileInfo(arguments.at(1)).completeBaseName());
    outputs.shareHandlerFor(folderOutput)->shareCapture(capture, std::make_shared<Outcome>(), profile);
    // Returns the status passed to exit: 0 when shared, 1 when failed or cancelled.
    return QApplication::exec();
}
