#pragma once

#include "QRXTestEnvironment.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QMutex>
#include <QVector>

#include <optional>

class QWidget;

namespace qrx::test {

// A progress delegate that records every call, from any thread.
class QRXTestProgressDelegate : public QRXSharingProgressDelegateProtocol
{
    QRX_OBJECT(QRXTestProgressDelegate)

public:
    enum class Kind { Progress, Succeeded, Failed, Cancelled, InformationEntered };

    struct Event
    {
        Kind kind;
        QRXProfilePtr profile;
        QRXCaptureInfoPtr capture;
        std::optional<QRXAttributedString> message;
        std::optional<QRXError> error;
        float progress = 0;
        qint64 bytesSent = 0;
        qint64 totalSize = 0;
    };

    void shareCompletedSuccessfullyForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                              const std::optional<QRXAttributedString> &message) override;
    void shareFailedForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                               const std::optional<QRXError> &error) override;
    bool shareUpdateProgress(float progress, const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                             qint64 bytesSent, qint64 totalSize) override;
    void shareCancelledForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo) override;
    void shareInformationEntered(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo) override;

    QVector<Event> events() const;
    // Outcomes only (success, failure, cancellation), in order.
    QVector<Event> outcomes() const;
    // Runs the event loop until an outcome arrived (or the time ran out); true when one did.
    bool waitForOutcome(int timeoutMs = kDefaultWaitMs) const;

private:
    void record(Event event);

    mutable QMutex m_mutex;
    QVector<Event> m_events;
};

// The same, for hosts that offer a window for sheets.
class QRXTestSheetProgressDelegate : public QRXTestProgressDelegate, public QRXSharingSheetWindowProtocol
{
    QRX_OBJECT(QRXTestSheetProgressDelegate)

public:
    explicit QRXTestSheetProgressDelegate(QWidget *window = nullptr) : m_window(window) {}
    QWidget *windowForShowingSheetOn() override { return m_window; }

private:
    QWidget *m_window;
};

} // namespace qrx::test
