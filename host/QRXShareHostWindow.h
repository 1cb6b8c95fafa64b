#pragma once

#include "QRXShareProgressReporter.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qrx::host {

// The host's window for a share on a display: the capture's name (elided in the middle when it is
// too long for the window), a progress bar and the outcome. Outputs show their share windows as
// sheets on it. Closing it while a share runs asks for that share to be cancelled (cancelRequested).
class QRXShareHostWindow : public QWidget
{
    Q_OBJECT

public:
    explicit QRXShareHostWindow(QWidget *parent = nullptr);

    // A share of the capture of this name begins.
    void setCaptureName(const QString &name);
    void setProgress(float fraction);
    // The share ended.
    void showOutcome(QRXShareProgressReporter::Outcome outcome, const QString &text);
    // After the last share: returns once the window is closed. A window that has shown a failure
    // stays until the user closes it; otherwise it closes by itself after successLinger().
    void waitUntilClosed();

    // How long the outcome of shares that did not fail stays, in milliseconds.
    int successLinger() const { return m_successLinger; }
    void setSuccessLinger(int milliseconds) { m_successLinger = milliseconds; }
    // Until the connection is dropped, closing the window during a share asks this handler to stop
    // it, when the handler can (QRXSharingCancelShareProtocol).
    QMetaObject::Connection cancelSharesOf(const QRXShareHandlerPtr &handler);
    // Whether the user closed the window while a share ran.
    bool cancelWasRequested() const { return m_cancelRequested; }

    QLabel *titleLabel() const { return m_title; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *closeButton() const { return m_close; }

Q_SIGNALS:
    // The user closed the window while a share ran; emitted once.
    void cancelRequested();
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTitle();

    QLabel *m_title;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPushButton *m_close;
    QString m_titleText;
    int m_successLinger = 5000;
    bool m_sharing = false;
    bool m_failed = false;
    bool m_cancelRequested = false;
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
