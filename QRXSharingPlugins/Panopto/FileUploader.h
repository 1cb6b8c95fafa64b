#pragma once

#include "PanoptoAccount.h"
#include "PanoptoError.h"

#include <QRXSharing/HTTP/HTTPSession.h>

#include <QMutex>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qrx {

class HTTPClient;

// What a file handed to the uploader is, with the content type its create request carries.
enum class ContentType { xml, mp4, captions };

QString contentTypeValue(ContentType type);   // "text/xml", "video/mp4", "text/plain"
std::optional<ContentType> contentTypeFromValue(const QString &value);

// Uploads an upload session's files to its target with the multipart upload protocol: per file a
// create request, parts of 5242880 bytes one after another (each streamed from the file), and a
// complete request; the files one after another. Progress is the share of all files' bytes that
// the store has acknowledged, reported after each part. One run per uploader.
class FileUploader : public std::enable_shared_from_this<FileUploader>
{
public:
    using Files = QList<std::pair<QUrl, ContentType>>;
    using Completion = std::function<void(std::optional<PanoptoFailure>)>;
    using Progress = std::function<void(double)>;

    static constexpr qint64 chunkSize = 5242880;
    static constexpr qint64 firstPartNumber = 1;

    // `client` sends the part and complete requests; the create requests go straight to `session`.
    FileUploader(std::shared_ptr<HTTPClient> httpClient, QString uploadTarget, QString sessionId,
                 PanoptoAccount account, Progress progress, QNetworkAccessManager *session = HTTPSession::shared());

    // Uploads the files in the list's order; the completion runs once, with the first failure or none.
    void upload(const Files &files, Completion completionHandler);
    // Stops the upload (any thread): a create request in flight is aborted, and no further request
    // is sent; the completion gets the transport's cancellation error. The part and complete
    // requests run on the HTTP client, whose task the caller cancels.
    void cancel();

    double totalBytesToUpload() const { return m_totalBytesToUpload; }
    double bytesUploaded() const { return m_bytesUploaded; }

private:
    void uploadNext(Files files, Completion completion);
    void uploadFile(const QUrl &file, ContentType type, Completion completion);
    void startMultiPartUpload(const QUrl &file, const QString &contentType,
                              std::function<void(std::optional<QString> bucket, std::optional<QString> uploadId,
                                                 std::optional<QString> key)> completion);
    void uploadParts(const QUrl &file, const QString &bucket, const QString &uploadId, qint64 partNumber,
                     qint64 totalParts, QMap<qint64, QString> etags, const QString &key, Completion completion);
    void completeMultiPartUpload(const QString &filename, const QString &bucket, const QString &key,
                                 const QString &uploadId, const QMap<qint64, QString> &etags, Completion completion);

    std::shared_ptr<HTTPClient> m_httpClient;
    QString m_uploadTarget;
    QString m_sessionId;
    PanoptoAccount m_account;
    Progress m_progressClosure;
    QPointer<QNetworkAccessManager> m_session;
    double m_totalBytesToUpload = 0;
    double m_bytesUploaded = 0;
    // Set by cancel(); the create request in flight, if any.
    std::atomic<bool> m_cancelled{false};
    QMutex m_replyMutex;
    std::shared_ptr<HTTPClient> m_createClient;
};

} // namespace qrx
