/*
 * Plays the cloud storage and its uploads without moving any data. uploadFromFile() records its
 * arguments and hands out an upload that the test also gets through lastUpload(), so both sides
 * share one object. The test then sets progress or ends the upload, and the code under test sees
 * this when it polls the getters.
 */
#include "QRXFakeCloudStorage.h"

namespace qrx::test {

double QRXFakeStorageUpload::fractionCompleted() const
{
    QMutexLocker locker(&m_mutex);
    return m_fraction;
}

quint32 QRXFakeStorageUpload::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

QString QRXFakeStorageUpload::remoteFileID() const
{
    QMutexLocker locker(&m_mutex);
    return m_remoteFileID;
}

std::optional<QRXError> QRXFakeStorageUpload::error() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

// cancel(), finish() and fail() do not look at the current state, so the last one called decides
// state(). The separate flag keeps wasCancelled() true even if finish() follows.
void QRXFakeStorageUpload::cancel()
{
    QMutexLocker locker(&m_mutex);
    m_cancelled = true;
    m_state = StateCancelled;
}

void QRXFakeStorageUpload::setFractionCompleted(double fraction)
{
    QMutexLocker locker(&m_mutex);
    m_fraction = fraction;
}

// Sets all three fields under one lock, so a reader that sees StateFinished also finds the file id
// in place.
void QRXFakeStorageUpload::finish(const QString &remoteFileID)
{
    QMutexLocker locker(&m_mutex);
    m_fraction = 1;
    m_remoteFileID = remoteFileID;
    m_state = StateFinished;
}

void QRXFakeStorageUpload::fail(const QRXError &error)
{
    QMutexLocker locker(&m_mutex);
    m_error = error;
    m_state = StateFailed;
}

bool QRXFakeStorageUpload::wasCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

QRXStorageUploadPtr QRXFakeCloudStorage::uploadFromFile(const QUrl &file, const std::optional<QString> &remoteFilename,
                                                        const std::optional<QString> &sharedStorageID,
                                                        const QString &multiplexingHint, bool applyVideoPostProcessing,
                                                        bool forceChunkUploading)
{
    QMutexLocker locker(&m_mutex);
    // Recorded before the refusal check, so calls() includes refused uploads. The values must
    // follow the field order of Call: swapping the two neighbouring flags would still compile.
    m_calls.append({file, remoteFilename, sharedStorageID, multiplexingHint, applyVideoPostProcessing, forceChunkUploading});
    if (m_refuse)
        return nullptr;
    // A refused call never gets here, so lastUpload() keeps pointing at the earlier upload.
    m_lastUpload = std::make_shared<QRXFakeStorageUpload>();
    return m_lastUpload;
}

void QRXFakeCloudStorage::refuseUploads(bool refuse)
{
    QMutexLocker locker(&m_mutex);
    m_refuse = refuse;
}

QList<QRXFakeCloudStorage::Call> QRXFakeCloudStorage::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

std::shared_ptr<QRXFakeStorageUpload> QRXFakeCloudStorage::lastUpload() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastUpload;
}

} // namespace qrx::test
