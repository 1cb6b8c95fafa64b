#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

#include <QList>

namespace qrx {

// One share. The host creates a new handler for every share, calls one share operation on the main
// thread and keeps the handler until the outcome has reached its progress delegate. No share
// operation returns anything: the outcome arrives through the delegate.
class QRXSHARING_EXPORT QRXSharingShareHandlerProtocol : public virtual QRXObject
{
public:
    virtual void shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                              const QRXProfilePtr &profile) = 0;
};

// The same share without the output's share window.
class QRXSHARING_EXPORT QRXSharingShareWithoutUIProtocol : public virtual QRXObject
{
public:
    virtual void shareCaptureWithoutUI(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile) = 0;
};

// The same share with a delegate through which the output may ask for sign-in (which may be null).
class QRXSHARING_EXPORT QRXSharingShareWithAuthDelegateProtocol : public virtual QRXObject
{
public:
    virtual void shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                              const QRXProgressDelegatePtr &progressDelegate,
                                              const QRXAuthDelegatePtr &authDelegate, const QRXProfilePtr &profile) = 0;
};

// Several captures in one operation.
class QRXSHARING_EXPORT QRXSharingShareCapturesProtocol : public virtual QRXObject
{
public:
    virtual void shareCaptures(const QList<QRXCaptureInfoPtr> &captures, const QRXProgressDelegatePtr &progressDelegate,
                               const QRXProfilePtr &profile) = 0;
};

// Handlers whose running share can be stopped.
class QRXSHARING_EXPORT QRXSharingCancelShareProtocol : public virtual QRXObject
{
public:
    virtual void cancelShare() = 0;
};

} // namespace qrx
