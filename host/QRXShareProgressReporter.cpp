/*
 * Draws the progress of one share as a single, rewritten line on standard error and keeps how the
 * share ended. The three ending callbacks all go through finish(), which records the first outcome
 * and announces it. One mutex guards both the outcome and the drawing, so no bar appears once an
 * outcome is recorded. From then on outcome, message and error stay fixed, so the getters agree
 * although each locks on its own.
 */
#include "QRXShareProgressReporter.h"

#include <algorithm>
#include <cstdio>

namespace qrx::host {

QRX_DEFINE_CLASS(QRXShareProgressReporter)

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

QRXShareProgressReporter::QRXShareProgressReporter(bool showProgress)
    : m_showProgress(showProgress)
{
}

bool QRXShareProgressReporter::shareUpdateProgress(float progress, const QRXProfilePtr &, const QRXCaptureInfoPtr &,
                                                   qint64 bytesSent, qint64 totalSize)
{
    if (!m_showProgress)
        return true;
    QMutexLocker locker(&m_mutex);
    if (m_outcome != Outcome::Pending)
        return true;
    constexpr int kWidth = 30;
    const float fraction = std::clamp(progress, 0.0f, 1.0f);
    // Rounded to the nearest cell: 0.42 gives 12.6 + 0.5, so 13 marks and 17 spaces. The clamp
    // above keeps both counts from going negative.
    const int filled = int(fraction * kWidth + 0.5f);
    QString line = QStringLiteral("\r[%1%2] %3%")
                       .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')))
                       .arg(int(fraction * 100 + 0.5f), 3);
    if (totalSize > 0)
        line += QStringLiteral("  %1 of %2").arg(megabytes(bytesSent), megabytes(totalSize));
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_progressShown = true;
    return true;
}

// The caller must hold m_mutex, which isn't recursive, so this doesn't lock it. If no bar was
// drawn nothing is written, which keeps the escape sequence out of quiet runs.
void QRXShareProgressReporter::clearProgressLine()
{
    if (m_progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_progressShown = false;
    }
}

void QRXShareProgressReporter::finish(Outcome outcome, std::optional<QRXAttributedString> message,
                                      std::optional<QRXError> error)
{
    {
        QMutexLocker locker(&m_mutex);
        // Counted before the check so that repeats show: a success followed by a failure stays
        // Succeeded, with a count of 2.
        ++m_outcomeCount;
        if (m_outcome != Outcome::Pending)
            return;   // the first outcome stands
        clearProgressLine();
        m_outcome = outcome;
        m_message = std::move(message);
        m_error = std::move(error);
    }
    // Emitted after the lock is released: a directly connected slot may call outcome() or
    // message(), which would deadlock on a held mutex.
    Q_EMIT finished();
}

void QRXShareProgressReporter::shareCompletedSuccessfullyForProfile(const QRXProfilePtr &, const QRXCaptureInfoPtr &,
                                                                    const std::optional<QRXAttributedString> &message)
{
    finish(Outcome::Succeeded, message, std::nullopt);
}

void QRXShareProgressReporter::shareFailedForProfile(const QRXProfilePtr &, const QRXCaptureInfoPtr &,
                                                     const std::optional<QRXError> &error)
{
    finish(Outcome::Failed, std::nullopt, error);
}

void QRXShareProgressReporter::shareCancelledForProfile(const QRXProfilePtr &, const QRXCaptureInfoPtr &)
{
    finish(Outcome::Cancelled, std::nullopt, std::nullopt);
}

QRXShareProgressReporter::Outcome QRXShareProgressReporter::outcome() const
{
    QMutexLocker locker(&m_mutex);
    return m_outcome;
}

// None while pending, after a failure or cancellation, or when the success brought no message.
std::optional<QRXAttributedString> QRXShareProgressReporter::message() const
{
    QMutexLocker locker(&m_mutex);
    return m_message;
}

std::optional<QRXError> QRXShareProgressReporter::error() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

int QRXShareProgressReporter::outcomeCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_outcomeCount;
}

} // namespace qrx::host
