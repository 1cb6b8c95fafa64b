#pragma once

#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QMutex>
#include <QObject>

#include <optional>

namespace qrx::host {

// The host's progress delegate for one share: a progress bar on a terminal (quiet otherwise), and
// the outcome, kept for the command to print. Outputs may call it from any thread; finished() is
// emitted once, on the thread of the outcome, and reaches main-thread receivers queued.
class QRXShareProgressReporter : public QObject, public QRXSharingProgressDelegateProtocol
{
    Q_OBJECT
    QRX_OBJECT(QRXShareProgressReporter)

public:
    enum class Outcome { Pending, Succeeded, Failed, Cancelled };

    // showProgress: draw the bar (on standard error).
    explicit QRXShareProgressReporter(bool showProgress);

    void shareCompletedSuccessfullyForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                              const std::optional<QRXAttributedString> &message) override;
    void shareFailedForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                               const std::optional<QRXError> &error) override;
    bool shareUpdateProgress(float progress, const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                             qint64 bytesSent, qint64 totalSize) override;
    void shareCancelledForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo) override;

    Outcome outcome() const;
    std::optional<QRXAttributedString> message() const;
    std::optional<QRXError> error() const;
    // How many outcomes arrived (an output must send exactly one).
    int outcomeCount() const;

Q_SIGNALS:
    void finished();

private:
    void finish(Outcome outcome, std::optional<QRXAttributedString> message, std::optional<QRXError> error);
    void clearProgressLine();

    const bool m_showProgress;
    mutable QMutex m_mutex;
    Outcome m_outcome = Outcome::Pending;
    std::optional<QRXAttributedString> m_message;
    std::optional<QRXError> m_error;
    int m_outcomeCount = 0;
    bool m_progressShown = false;
};

} // namespace qrx::host
