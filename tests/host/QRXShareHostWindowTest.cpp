/*
 * Drives a share window on the real event loop: it is given a name, progress or an outcome, and is
 * then closed by its button or by its own timer. What closing means depends on the order of calls:
 * before an outcome is shown it is a request to cancel, afterwards it only puts the window away.
 * Because waitUntilClosed blocks, a click that must happen during the wait is scheduled on a timer
 * beforehand. The elapsed time around the wait then tells which of the two ended it.
 */
#include <host/QRXShareHostWindow.h>

#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qrx::host;

namespace {

using Outcome = QRXShareProgressReporter::Outcome;

// The label that names the capture.
QLabel *titleOf(const QRXShareHostWindow &window)
{
    // Found by elimination: the first label that is not the status label is taken, so another
    // label added to the window could be returned instead.
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label != window.statusLabel())
            return label;
    }
    return nullptr;
}

TEST(ShareHostWindow, AFailedSharesWindowStaysUntilTheUserClosesIt)
{
    QRXShareHostWindow window;
    window.setSuccessLinger(50);   // a failure does not wait for it
    window.show();
    window.setCaptureName(QStringLiteral("shot.png"));
    window.showOutcome(Outcome::Failed, QStringLiteral("<b>It failed</b>"));
    bool visibleLater = false;
    // Armed before the blocking wait below. At 600 ms it fires long after the 50 ms linger, so a
    // failed share that wrongly used the linger would already be hidden when visibleLater is read.
    QTimer::singleShot(600, &window, [&] {
        visibleLater = window.isVisible();
        window.closeButton()->click();
    });
    QElapsedTimer clock;
    clock.start();
    window.waitUntilClosed();
    EXPECT_TRUE(visibleLater);
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.cancelWasRequested());
}

TEST(ShareHostWindow, ASuccessfulSharesOutcomeStaysAFewSecondsAndCloseEndsItAtOnce)
{
    QRXShareHostWindow window;
    // Read before any setSuccessLinger call, so this is the window's default.
    EXPECT_GE(window.successLinger(), 3000);   // long enough to read
    window.show();
    window.setCaptureName(QStringLiteral("shot.png"));
    window.showOutcome(Outcome::Succeeded, QStringLiteral("Shared to <a href=\"https://example.com/s\">here</a>"));
    // No progress was ever set here, so showing the success must itself fill the bar.
    EXPECT_EQ(window.progressBar()->value(), window.progressBar()->maximum());
    QTimer::singleShot(100, &window, [&] {
        EXPECT_TRUE(window.isVisible());
        window.closeButton()->click();
    });
    QElapsedTimer clock;
    clock.start();
    window.waitUntilClosed();
    // The click comes after 100 ms and the linger is at least 3000 ms, so a wait that ignored the
    // click would exceed this bound.
    EXPECT_LT(clock.elapsed(), window.successLinger());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.cancelWasRequested());

    // Left alone, it closes by itself.
    QRXShareHostWindow alone;
    alone.setSuccessLinger(200);
    alone.show();
    alone.setCaptureName(QStringLiteral("shot.png"));
    alone.showOutcome(Outcome::Succeeded, QStringLiteral("Done."));
    clock.restart();
    alone.waitUntilClosed();
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_FALSE(alone.isVisible());
}

TEST(ShareHostWindow, ClosingDuringAShareAsksForItToBeCancelledOnce)
{
    QRXShareHostWindow window;
    window.show();
    window.setCaptureName(QStringLiteral("shot.png"));
    window.setProgress(0.3f);
    int requests = 0;
    QObject::connect(&window, &QRXShareHostWindow::cancelRequested, [&requests] { ++requests; });
    window.closeButton()->click();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.cancelWasRequested());
    EXPECT_FALSE(window.isVisible());
    window.close();   // again: no second request
    EXPECT_EQ(requests, 1);
    // The outcome of the cancelled share still arrives after the window is closed. It must neither
    // start a new wait nor a linger, whose default of 3000 ms or more would break the 1000 ms
    // bound below.
    window.showOutcome(Outcome::Cancelled, QStringLiteral("Cancelled."));
    QElapsedTimer clock;
    clock.start();
    window.waitUntilClosed();   // closed already: returns at once
    EXPECT_LT(clock.elapsed(), 1000);
}

class CancellableHandler : public qrx::QRXSharingShareHandlerProtocol, public qrx::QRXSharingCancelShareProtocol
{
    QRX_OBJECT(CancellableHandler)

public:
    void shareCapture(const qrx::QRXCaptureInfoPtr &, const qrx::QRXProgressDelegatePtr &,
                      const qrx::QRXProfilePtr &) override
    {
    }
    // Counts calls instead of setting a flag, so a second request to the same handler would show.
    void cancelShare() override { ++cancels; }
    int cancels = 0;
};
QRX_DEFINE_CLASS(CancellableHandler)

class PlainHandler : public qrx::QRXSharingShareHandlerProtocol
{
    QRX_OBJECT(PlainHandler)

public:
    void shareCapture(const qrx::QRXCaptureInfoPtr &, const qrx::QRXProgressDelegatePtr &,
                      const qrx::QRXProfilePtr &) override
    {
    }
};
QRX_DEFINE_CLASS(PlainHandler)

TEST(ShareHostWindow, ClosingDuringAShareAsksTheOutputToCancelIt)
{
    QRXShareHostWindow window;
    window.show();
    window.setCaptureName(QStringLiteral("shot.png"));
    auto handler = std::make_shared<CancellableHandler>();
    const QMetaObject::Connection watch = window.cancelSharesOf(handler);
    window.closeButton()->click();
    EXPECT_EQ(handler->cancels, 1);
    QObject::disconnect(watch);

    // An output that cannot stop a share is asked nothing.
    QRXShareHostWindow other;
    other.show();
    other.setCaptureName(QStringLiteral("shot.png"));
    other.cancelSharesOf(std::make_shared<PlainHandler>());
    other.closeButton()->click();
    // The request is recorded on the window even though this handler has no cancelShare to call.
    EXPECT_TRUE(other.cancelWasRequested());
}

TEST(ShareHostWindow, ClosingAfterTheShareRequestsNoCancellation)
{
    QRXShareHostWindow window;
    window.show();
    window.setCaptureName(QStringLiteral("shot.png"));
    window.showOutcome(Outcome::Succeeded, QStringLiteral("Done."));
    int requests = 0;
    QObject::connect(&window, &QRXShareHostWindow::cancelRequested, [&requests] { ++requests; });
    window.closeButton()->click();
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(window.cancelWasRequested());
}

TEST(ShareHostWindow, AVeryLongCaptureNameIsElidedInTheMiddle)
{
    QRXShareHostWindow window;
    // 6 + 600 + 8 = 614 characters, with distinct ends so that the test can see both survive the
    // eliding.
    const QString name = QStringLiteral("start-") + QString(600, QLatin1Char('x')) + QStringLiteral("-end.png");
    window.setCaptureName(name);
    window.show();
    const int screenWidth = window.screen()->availableGeometry().width();
    EXPECT_LE(window.width(), screenWidth);
    // A label holding the full text would raise the minimum width, and the layout would then force
    // the window past the screen.
    EXPECT_LE(window.minimumSizeHint().width(), screenWidth);
    QLabel *title = titleOf(window);
    ASSERT_NE(title, nullptr);
    const QString shown = title->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Sharing start-"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-end.png"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The shown text also carries the 8 characters of "Sharing " and the ellipsis, so staying
    // under 614 means that at least 10 characters of the name were dropped.
    EXPECT_LT(shown.size(), name.size());

    // A wider window shows more of it; a short name is shown whole.
    window.resize(window.width() + 200, window.height());
    // The title has to be elided anew on a resize; shown still holds the text from before it.
    EXPECT_GT(title->text().size(), shown.size());
    window.setCaptureName(QStringLiteral("shot.png"));
    EXPECT_EQ(title->text(), QLatin1String("Sharing shot.png"));
}

} // namespace
