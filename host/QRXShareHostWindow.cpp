#include "QRXShareHostWindow.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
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
    m_title->setText(QStringLiteral("Sharing %1").arg(name.toHtmlEscaped()));
    m_status->clear();
    m_progress->setValue(0);
}

void QRXShareHostWindow::setProgress(float fraction)
{
    m_progress->setValue(int(std::clamp(fraction, 0.0f, 1.0f) * 1000));
}

void QRXShareHostWindow::showOutcome(QRXShareProgressReporter::Outcome outcome, const QString &text)
{
    if (outcome == QRXShareProgressReporter::Outcome::Succeeded)
        m_progress->setValue(m_progress->maximum());
    m_status->setText(text);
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
