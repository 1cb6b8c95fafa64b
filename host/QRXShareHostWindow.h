#pragma once

#include "QRXShareProgressReporter.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qrx::host {

// The host's window for a share on a display: the capture's name, a progress bar and the outcome.
// Outputs show their share windows as sheets on it.
class QRXShareHostWindow : public QWidget
{
    Q_OBJECT

public:
    explicit QRXShareHostWindow(QWidget *parent = nullptr);

    void setCaptureName(const QString &name);
    void setProgress(float fraction);
    void showOutcome(QRXShareProgressReporter::Outcome outcome, const QString &text);

    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }

private:
    QLabel *m_title;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPushButton *m_close;
};

// The progress delegate of a share with a window: reports on the terminal as its base does, shows
// progress and the outcome in the window, and offers the window for sheets.
class QRXShareWindowReporter : public QRXShareProgressReporter, public QRXSharingSheetWindowProtocol
{
    Q_OBJECT
    QRX_OBJECT(QRXShareWindowReporter)

public:
    QRXShareWindowReporter(bool showProgress, QRXShareHostWindow *window);

    QWidget *windowForShowingSheetOn() override;
    bool shareUpdateProgress(float progress, const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                             qint64 bytesSent, qint64 totalSize) override;

private:
    QPointer<QRXShareHostWindow> m_window;
};

} // namespace qrx::host
