#pragma once

#include <QVariant>

namespace qrx {

// Told how many request bytes a call has written so far; answering false stops the call.
// Called on the calling thread of the REST call.
class QRXRESTCallProgressObserver
{
public:
    virtual ~QRXRESTCallProgressObserver() = default;
    virtual bool updateProgress(qint64 bytesWritten, const QVariant &progressId) = 0;
};

} // namespace qrx
