#pragma once

#include <QRXSharing/Platform/QRXResult.h>

#include <QVariantList>

namespace qrx {

// The outcome of an FTPManager operation: its value (what it is depends on the operation, see
// FTPManager), cancelled() after abort(), or a failure: an error of domain "FTP", code -1, whose
// failure reason (QRXLocalizedFailureReasonKey) is the transport's message, absent when it gave none.
using FTPOutcome = QRXResult<QVariantList>;

// Receives the one end report of every FTPManager operation. It must not wait for the thread that
// destroys the manager: that thread waits for the report to return.
class FTPDelegate
{
public:
    virtual ~FTPDelegate() = default;

    virtual void requestDidFinish(const FTPOutcome &outcome) = 0;
};

} // namespace qrx
