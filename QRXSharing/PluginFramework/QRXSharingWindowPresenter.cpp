/*
 * Puts a share window on screen in one of two ways. present asks the progress delegate for a
 * window through sheetWindowOf, and that one answer decides the parent, the window flags, the
 * modality and the return value. presentCentred does without a delegate.
 */
#include "QRXSharingWindowPresenter.h"

#include "QRXSharingProgressDelegateProtocol.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace qrx {

QWidget *QRXSharingWindowPresenter::sheetWindowOf(const QRXProgressDelegatePtr &progressDelegate)
{
    // The cast yields null both for an empty delegate and for one that does not implement the
    // sheet protocol, so either case leads to a free-standing window.
    auto *host = dynamic_cast<QRXSharingSheetWindowProtocol *>(progressDelegate.get());
    return host ? host->windowForShowingSheetOn() : nullptr;
}

bool QRXSharingWindowPresenter::present(QWidget *shareWindow, const QRXProgressDelegatePtr &progressDelegate)
{
    QWidget *sheetParent = sheetWindowOf(progressDelegate);
    const Qt::WindowFlags kind = sheetParent ? Qt::Sheet : (Qt::Window | Qt::WindowStaysOnTopHint);
    // Reparenting hides a widget in Qt, so show must come after it; the modality is also set first
    // because a change on a visible window has no effect until it is hidden and shown again.
    shareWindow->setParent(sheetParent, kind);
    shareWindow->setWindowModality(sheetParent ? Qt::WindowModal : Qt::NonModal);
    shareWindow->show();
    shareWindow->raise();
    return sheetParent != nullptr;
}

void QRXSharingWindowPresenter::presentCentred(QWidget *shareWindow)
{
    shareWindow->setParent(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    shareWindow->setWindowModality(Qt::NonModal);
    // The size must be settled first, since the centring uses it: a 400x300 window in a 1920x1040
    // available area at the origin lands at 760,370.
    shareWindow->adjustSize();
    if (const QScreen *screen = shareWindow->screen())
        shareWindow->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shareWindow->size(),
                                                     screen->availableGeometry()));
    shareWindow->show();
    shareWindow->raise();
}

} // namespace qrx
