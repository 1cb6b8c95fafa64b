#pragma once

#include "../QRXSharingExport.h"
#include "QRXSharingTypes.h"

class QWidget;

namespace qrx {

// How an output shows its share window: as a sheet (a window-modal dialog) on the window the host
// offers through windowForShowingSheetOn, or, when the host offers none, as a free-standing
// window that stays above others (the platform's window level 8).
struct QRXSHARING_EXPORT QRXSharingWindowPresenter
{
    // The host's window for sheets, or nullptr.
    static QWidget *sheetWindowOf(const QRXProgressDelegatePtr &progressDelegate);
    // Shows the window; true when it became a sheet.
    static bool present(QWidget *shareWindow, const QRXProgressDelegatePtr &progressDelegate);
    // Shows the window free-standing above others, centred on its screen, whatever the host
    // offers for sheets.
    static void presentCentred(QWidget *shareWindow);
};

} // namespace qrx
