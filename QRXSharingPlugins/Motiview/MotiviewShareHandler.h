#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVersionNumber>

#include <memory>
#include <optional>

namespace qrx {

// One share to the video editor. The whole share (finding the editor, copying, importing, the
// outcome) runs synchronously on the calling thread inside shareCaptures() and ends with exactly one
// outcome, success or failure, for all its captures.
//
// The editor is found among the workspace's applications by identifier: a running one first, else
// an installed one. Its URL is a bundle folder (version in Contents/Info.plist,
// "CFBundleShortVersionString") or a desktop entry (version under "X-Velmarine-Version").
class MotiviewShareHandler : public QRXSharingShareHandlerProtocol,
                             public QRXSharingShareCapturesProtocol,
                             public QRXSharingCancelShareProtocol
{
    QRX_OBJECT(MotiviewShareHandler)

public:
    void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                      const QRXProfilePtr &profile) override;
    void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                       const QRXProfilePtr &profile) override;
    // Reports a cancellation, unless the share has already reported its outcome.
    void cancelShare() override;

    // The editor's identifiers, newest first: one per year from the year after `year` down to 2018
    // (from 2017 on), then the three fixed ones.
    static QStringList motiviewBundleIDs(int year);
    // The same for the current year.
    static QStringList motiviewBundleIDs();
    // The first running application with one of the identifiers.
    static std::optional<QUrl> bundleForActiveMotiview();
    // The first identifier, in list order, for which an application is installed.
    static std::optional<QUrl> bundleForDefaultMotiview();
    // A running editor, else an installed one.
    static std::optional<QUrl> preferredMotiviewBundle();

    // The editor's version ("1.2"), empty when it declares none.
    static QString bundleShortVersion(const QUrl &bundleURL);
    // Versions from 1.2 on; the components are read as leading integers, a missing one as 0.
    static bool isSupportedVersion(const QString &shortVersion);

    // Finds the editor and checks its version; reports the failure itself when it answers false.
    bool checkCanSendToMotiviewAndDisplayErrorIfNeeded();

    static bool isVideoFileURL(const QUrl &fileURL);
    // The user's Movies folder for a video, else the Pictures folder; empty when there is none.
    static QString destinationDirectoryForURL(const QUrl &fileURL);
    QString destinationDirectory() const;

    // Imports one file: by script on systems before 12.1 (falling back to the import URL when the
    // script fails), else by the import URL. Whether the editor was reached.
    bool sendFileToMotiview(const QUrl &fileURL, const std::optional<QVariantMap> &contextInfo);
    // The continuation of a copy that finishes later: imports the copy and reports the outcome.
    void fileCopiedToURL(const QUrl &copyURL, bool success);

    // The import script for the editor of this name and the file at the path.
    static QString importScript(const QString &appName, const QString &posixPath);
    // "velmarinemotiview://velmarineFramixImport?filePath=...", each value percent-encoded twice;
    // the project and original paths are added only for an editor that opens the host's documents.
    static QUrl importURL(const QString &posixPath, const std::optional<QVariantMap> &contextInfo,
                          bool motiviewSupportsFramx);

    // The system version the import route is chosen by. This system has no script route into the
    // editor, so it counts as 12.1 (the first version that imports by URL); tests set another.
    static QVersionNumber systemVersion();
    // None restores the system's own.
    static void setSystemVersion(const std::optional<QVersionNumber> &version);

    QString appName() const { return m_appName; }
    bool motiviewSupportsFramx() const { return m_motiviewSupportsFramx; }

private:
    void failedWithTitle(const QString &title, const QString &message);
    void shareFailed();
    void completedSuccessfully();
    bool claimOutcome();

    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXProfilePtr m_profile;
    QString m_appName;
    bool m_motiviewSupportsFramx = false;
    bool m_reported = false;
};

} // namespace qrx
