/*
 * Turns each delegate callback into an Event and appends it to one mutex-guarded list. Readers
 * work on copies: events() takes a snapshot under the lock, outcomes() filters such a snapshot,
 * and waitForOutcome() polls outcomes() while the event loop runs.
 */
#include "QRXTestProgressDelegate.h"

#include "QRXTestEnvironment.h"

namespace qrx::test {

QRX_DEFINE_CLASS(QRXTestProgressDelegate)
QRX_DEFINE_CLASS(QRXTestSheetProgressDelegate)

void QRXTestProgressDelegate::record(Event event)
{
    // Callbacks may come from a worker thread while the test thread reads the list.
    QMutexLocker locker(&m_mutex);
    m_events.append(std::move(event));
}

void QRXTestProgressDelegate::shareCompletedSuccessfullyForProfile(const QRXProfilePtr &profile,
                                                                   const QRXCaptureInfoPtr &captureInfo,
                                                                   const std::optional<QRXAttributedString> &message)
{
    record({Kind::Succeeded, profile, captureInfo, message, std::nullopt});
}

void QRXTestProgressDelegate::shareFailedForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                                    const std::optional<QRXError> &error)
{
    record({Kind::Failed, profile, captureInfo, std::nullopt, error});
}

bool QRXTestProgressDelegate::shareUpdateProgress(float progress, const QRXProfilePtr &profile,
                                                  const QRXCaptureInfoPtr &captureInfo, qint64 bytesSent, qint64 totalSize)
{
    // The last three values fill the fields that stay 0 for the other kinds.
    record({Kind::Progress, profile, captureInfo, std::nullopt, std::nullopt, progress, bytesSent, totalSize});
    return false;   // outputs must not care
}

void QRXTestProgressDelegate::shareCancelledForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo)
{
    record({Kind::Cancelled, profile, captureInfo, std::nullopt, std::nullopt});
}

void QRXTestProgressDelegate::shareInformationEntered(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo)
{
    record({Kind::InformationEntered, profile, captureInfo, std::nullopt, std::nullopt});
}

QVector<QRXTestProgressDelegate::Event> QRXTestProgressDelegate::events() const
{
    // Held just for the copy, so callers can iterate without blocking further callbacks.
    QMutexLocker locker(&m_mutex);
    return m_events;
}

QVector<QRXTestProgressDelegate::Event> QRXTestProgressDelegate::outcomes() const
{
    QVector<Event> result;
    for (const Event &event : events()) {
        // Progress and InformationEntered are left out, as they do not end a share.
        if (event.kind == Kind::Succeeded || event.kind == Kind::Failed || event.kind == Kind::Cancelled)
            result.append(event);
    }
    return result;
}

bool QRXTestProgressDelegate::waitForOutcome(int timeoutMs) const
{
    // No lock is held between polls, so a callback delivered by the event loop on this same thread
    // can record without deadlocking. An outcome recorded before the call makes it return at once.
    return waitUntil([this] { return !outcomes().isEmpty(); }, timeoutMs);
}

} // namespace qrx::test
