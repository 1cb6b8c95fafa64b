#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXAttributedString.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

#include <QtGlobal>

#include <optional>

class QWidget;

namespace qrx {

// Implemented by the host: progress and outcome of a share. Outputs call it from whatever thread
// their transfer finishes on, so implementations accept calls from any thread. Every share ends
// with exactly one of success, failure or cancellation.
class QRXSHARING_EXPORT QRXSharingProgressDelegateProtocol : public virtual QRXObject
{
public:
    // Success; the message is ready to show, or none (outputs that drive desktop applications).
    virtual void shareCompletedSuccessfullyForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                                      const std::optional<QRXAttributedString> &message) = 0;
    virtual void shareFailedForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                       const std::optional<QRXError> &error) = 0;
    // progress is a fraction from 0 to 1; the byte counts are 0 where the output does not know them.
    // Outputs ignore the result.
    virtual bool shareUpdateProgress(float progress, const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                     qint64 bytesSent, qint64 totalSize) = 0;

    // A share window hands the entered information to the host.
    virtual void shareInformationEntered(const QRXProfilePtr &, const QRXCaptureInfoPtr &) {}
    virtual void shareStartedForProfile(const QRXProfilePtr &, const QRXCaptureInfoPtr &) {}
    // Outputs may send it without asking, so every host implements it.
    virtual void shareCancelledForProfile(const QRXProfilePtr &, const QRXCaptureInfoPtr &) {}
    virtual void shareCompletedSuccessfullyWithMessage(const QRXAttributedString &, bool /*isVelmarineCloudUrl*/) {}
};

// Hosts that take a share over once its window has the user's information: they start the upload
// themselves, through the handler's shareCaptureWithoutUI. Outputs test for it with dynamic_cast;
// without it a share window uploads at once. Overriding shareInformationEntered here also
// overrides the delegate's operation of the same name.
class QRXSHARING_EXPORT QRXSharingShareInformationProtocol : public virtual QRXObject
{
public:
    virtual void shareInformationEntered(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo) = 0;
};

// Hosts that offer a window for sheets. Outputs show their share window as a sheet on it; a host
// without this, or one that answers nullptr, gets free-standing windows.
class QRXSHARING_EXPORT QRXSharingSheetWindowProtocol : public virtual QRXObject
{
public:
    virtual QWidget *windowForShowingSheetOn() = 0;
};

} // namespace qrx
