#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"

#include <QUrl>

#include <functional>

namespace qrx {

// The host's document, as an output sees it through QRXSharingCaptureInfo::document(): the host
// runs its own save panel for saving a copy of the document elsewhere.
class QRXSHARING_EXPORT QRXSharingHostDocument : public virtual QRXObject
{
public:
    // Runs the document's save panel for the save-to operation (a copy saved elsewhere) and calls
    // the completion with whether it saved, when the panel closes.
    virtual void runSaveToPanel(std::function<void(bool saved)> completion) = 0;
    // The location chosen in the save panel of the document's save dialog controller.
    virtual QUrl saveDialogSavePanelURL() const = 0;
};

// Host documents that play videos: they save through their video save controller, whose panel has
// its location as soon as the save-to request returns.
class QRXSHARING_EXPORT QRXSharingVideoSaveDocument : public virtual QRXObject
{
public:
    virtual bool shouldAutoPlay() const = 0;
    // The location chosen in the save panel of the document's video save controller.
    virtual QUrl videoSaveControllerSavePanelURL() const = 0;
};

} // namespace qrx
