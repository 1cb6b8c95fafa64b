#pragma once

#include <QRXSharing/Cloud/QRXStorage.h>

#include <QList>
#include <QMutex>

namespace qrx::test {

// An upload the test drives: it stays running until finish() or fail(); cancel() is recorded
// and ends it as cancelled.
class QRXFakeStorageUpload : public QRXStorageUpload
{
public:
    double fractionCompleted() const override;
    quint32 state() const override;
    QString remoteFileID() const override;
    std::optional<QRXError> error() const override;
    void cancel() override;

    void setFractionCompleted(double fraction);
    void finish(const QString &remoteFileID);
    void fail(const QRXError &error);
    bool wasCancelled() const;

private:
    mutable QMutex m_mutex;
    double m_fraction = 0;
    quint32 m_state = StateRunning;
    QString m_remoteFileID;
    std::optional<QRXError> m_error;
    bool m_cancelled = false;
};

// The cloud account's storage as a test sees it: every upload started is recorded with its
// arguments; with refuseUploads() none starts.
class QRXFakeCloudStorage : public QRXStorageService
{
public:
    struct Call
    {
        QUrl file;
        std::optional<QString> remoteFilename;
        std::optional<QString> sharedStorageID;
        QString multiplexingHint;
        bool applyVideoPostProcessing = false;
        bool forceChunkUploading = false;
    };

    QRXStorageUploadPtr uploadFromFile(const QUrl &file, const std::optional<QString> &remoteFilename,
                                       const std::optional<QString> &sharedStorageID, const QString &multiplexingHint,
                                       bool applyVideoPostProcessing, bool forceChunkUploading) override;

    void refuseUploads(bool refuse);
    QList<Call> calls() const;
    // The most recent upload, or null.
    std::shared_ptr<QRXFakeStorageUpload> lastUpload() const;

private:
    mutable QMutex m_mutex;
    bool m_refuse = false;
    QList<Call> m_calls;
    std::shared_ptr<QRXFakeStorageUpload> m_lastUpload;
};

} // namespace qrx::test
