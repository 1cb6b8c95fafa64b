#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QPointer>

#include <memory>
#include <optional>

#include <QFileDialog>

namespace qrx {

class FileSystemProfile;

// One share to a folder. With an automatic or fixed name the whole share, outcome included,
// happens inside shareCapture(); asking for a name shows a save panel (or the host document's) and
// reports when it closes. Main thread only.
class FileSystemShareHandler : public QRXSharingShareHandlerProtocol,
                               public std::enable_shared_from_this<FileSystemShareHandler>
{
    QRX_OBJECT(FileSystemShareHandler)

public:
    FileSystemShareHandler() = default;
    ~FileSystemShareHandler() override;

    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;

    // The save panel while it is shown.
    QFileDialog *savePanel() const { return m_savePanel; }

private:
    void copy(const QString &name, bool replace);
    void ask();
    void showSavePanel();
    void savePanelFinished(int result);
    void documentSaved(bool saved);

    void reportSaved();
    void reportFailure(const QRXError &error);
    void reportCancelled();
    // Every share ends with exactly one outcome.
    bool claimOutcome();

    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXProfilePtr m_profile;
    std::shared_ptr<FileSystemProfile> m_fileSystemProfile;
    QPointer<QFileDialog> m_savePanel;
    bool m_reported = false;
};

} // namespace qrx
