#include "QRXSharingWindowPresenter.h"

#include "QRXSharingProgressDelegateProtocol.h"

#include <QWidget>

namespace qrx {

QWidget *QRXSharingWindowPresenter::sheetWindowOf(const QRXProgressDelegatePtr &progressDelegate)
{
    auto *host = dynamic_cast<QRXSharingSheetWindowProtocol *>(progressDelegate.get());
    return host ? host->windowForShowingSheetOn() : nullptr;
}

bool QRXSharingWindowPresenter::present(QWidget *shareWindow, const QRXProgressDelegatePtr &progressDelegate)
{
    QWidget *sheetParent = sheetWindowOf(progressDelegate);
    const Qt::WindowFlags kind = sheetParent ? Qt::Sheet : (Qt::Window | Qt::WindowStaysOnTopHint);
    shareWindow->setParent(sheetParent, kind);
    shareWindow->setWindowModality(sheetParent ? Qt::WindowModal : Qt::NonModal);
    shareWindow->show();
    shareWindow->raise();
    return sheetParent != nullptr;
}

} // namespace qrx
