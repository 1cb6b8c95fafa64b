#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qrx {

// One running upload to the cloud account's storage. Implementations are thread-safe.
class QRXStorageUpload
{
public:
    enum State : quint32 {
        StateRunning = 1,
        StateFinished = 2,
        StateFailed = 3,
        StateCancelled = 4,
    };

    virtual ~QRXStorageUpload() = default;

    // From 0 to 1.
    virtual double fractionCompleted() const = 0;
    virtual quint32 state() const = 0;
    // The stored file's identifier, once finished.
    virtual QString remoteFileID() const = 0;
    // Why a failed upload failed.
    virtual std::optional<QRXError> error() const = 0;
    virtual void cancel() = 0;
};

using QRXStorageUploadPtr = std::shared_ptr<QRXStorageUpload>;

// The cloud account's file storage.
class QRXStorageService
{
public:
    virtual ~QRXStorageService() = default;

    // Starts uploading the file (streamed from disk) and returns the running upload, or none when
    // it cannot start.
    virtual QRXStorageUploadPtr uploadFromFile(const QUrl &file, const std::optional<QString> &remoteFilename,
                                               const std::optional<QString> &sharedStorageID,
                                               const QString &multiplexingHint, bool applyVideoPostProcessing,
                                               bool forceChunkUploading) = 0;
};

using QRXStorageServicePtr = std::shared_ptr<QRXStorageService>;

} // namespace qrx
