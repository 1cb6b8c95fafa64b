/*
 * Shows the running share in a window and turns closing that window into a request to cancel.
 * setCaptureName() starts a share and resets the bar and the status, setProgress() moves the bar,
 * and showOutcome() ends the share. waitUntilClosed() then runs a local event loop until
 * closeEvent() emits closed(). The reporter holds the window weakly and hands progress over to the
 * window's own thread.
 */
#include "QRXShareHostWindow.h"

#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qrx::host {

QRX_DEFINE_CLASS(QRXShareWindowReporter)

QRXShareHostWindow::QRXShareHostWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_title(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_status(new QLabel(this))
    , m_close(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("shareHostWindow"));
    setWindowTitle(QStringLiteral("qrxshare"));
    // The title never widens the window: a long capture name is elided instead.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The bar counts in thousandths, so a fraction of 0.25 becomes 250.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::RichText);
    m_status->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    resize(420, 140);
}

void QRXShareHostWindow::setCaptureName(const QString &name)
{
    m_titleText = QStringLiteral("Sharing %1").arg(name);
    updateTitle();
    m_status->clear();
    m_progress->setValue(0);
    m_sharing = true;
}

// Elides from the full text kept in m_titleText, so widening the window brings back letters that a
// narrower one dropped.
void QRXShareHostWindow::updateTitle()
{
    const int width = m_title->contentsRect().width();
    m_title->setText(QFontMetrics(m_title->font()).elidedText(m_titleText, Qt::ElideMiddle, width));
}

void QRXShareHostWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTitle();
}

void QRXShareHostWindow::setProgress(float fraction)
{
    // Fractions out of range are clamped first: 1.7 fills the bar and -1 empties it.
    m_progress->setValue(int(std::clamp(fraction, 0.0f, 1.0f) * 1000));
}

void QRXShareHostWindow::showOutcome(QRXShareProgressReporter::Outcome outcome, const QString &text)
{
    // Outcomes other than success leave the bar where it stopped. A failure is remembered across
    // later shares, so a success after it does not make the window close by itself.
    if (outcome == QRXShareProgressReporter::Outcome::Succeeded)
        m_progress->setValue(m_progress->maximum());
    else if (outcome == QRXShareProgressReporter::Outcome::Failed)
        m_failed = true;
    m_status->setText(text);
    m_sharing = false;
}

void QRXShareHostWindow::waitUntilClosed()
{
    // A window that is already closed would not emit closed() again, and the loop below would not
    // end.
    if (!isVisible())
        return;
    QEventLoop loop;
    connect(this, &QRXShareHostWindow::closed, &loop, &QEventLoop::quit);
    if (!m_failed)
        QTimer::singleShot(m_successLinger, this, &QWidget::close);
    loop.exec();
}

QMetaObject::Connection QRXShareHostWindow::cancelSharesOf(const QRXShareHandlerPtr &handler)
{
    // The lambda's copy keeps the handler alive until the connection is dropped. A handler without
    // the cancel protocol is left to run on.
    return connect(this, &QRXShareHostWindow::cancelRequested, this, [handler] {
        if (auto *cancellable = dynamic_cast<QRXSharingCancelShareProtocol *>(handler.get()))
            cancellable->cancelShare();
    });
}

void QRXShareHostWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The flag is not reset here, so a second close during a share does not ask again.
    if (m_sharing && !m_cancelRequested) {
        m_cancelRequested = true;
        Q_EMIT cancelRequested();
    }
    // Emitted after cancelRequested(), so directly connected handlers are told to stop before the
    // waiting loop quits.
    Q_EMIT closed();
}

QRXShareWindowReporter::QRXShareWindowReporter(bool showProgress, QRXShareHostWindow *window)
    : QRXShareProgressReporter(showProgress)
    , m_window(window)
{
}

QWidget *QRXShareWindowReporter::windowForShowingSheetOn()
{
    return m_window;
}

bool QRXShareWindowReporter::shareUpdateProgress(float progress, const QRXProfilePtr &profile,
                                                 const QRXCaptureInfoPtr &captureInfo, qint64 bytesSent, qint64 totalSize)
{
    // Outputs report from any thread; the window is touched on its own.
    QPointer<QRXShareHostWindow> window = m_window;
    if (window) {
        // Runs at once on the window's thread and is queued from another one. The window may be
        // gone by the time a queued call runs, so the pointer is tested again inside.
        QMetaObject::invokeMethod(
            window, [window, progress] {
                if (window)
                    window->setProgress(progress);
            },
            Qt::AutoConnection);
    }
    return QRXShareProgressReporter::shareUpdateProgress(progress, profile, captureInfo, bytesSent, totalSize);
}

} // namespace qrx::host
