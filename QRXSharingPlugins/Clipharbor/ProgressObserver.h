#pragma once

#include <QVariant>

namespace qrx {

// Receives the progress of a hosting-service upload: a percentage from 0 to 100 and the bytes of
// all the upload's files stored so far. Answering false stops the upload. Called on the upload's
// worker thread.
class ProgressObserver
{
public:
    virtual ~ProgressObserver() = default;
    virtual bool updateProgress(float percent, qint64 bytesSent, qint64 totalSize, const QVariant &progressId) = 0;
};

} // namespace qrx
