/*
 * Uploads a list of files one after another, each as a chain of asynchronous requests: create,
 * parts in order, complete. Each step starts the next one from its answer's callback, and the
 * values that belong to one file (upload ID, key, part tags) travel as arguments instead of
 * members. The byte counters and the cancel flag are the state shared by the whole run. Callbacks
 * hold the uploader weakly, so it must be owned by a shared_ptr for as long as the upload runs; if
 * it is gone, the chain ends with a failure. A failure at any step goes straight to the completion
 * and the remaining files are not started.
 */
#include "FileUploader.h"

#include "MultipartUploadRequests.h"

#include <QRXSharing/HTTP/EmptyResponse.h>
#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPDataTask.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>

namespace qrx {

// The switch has no default, so a compiler can warn when a new ContentType is left out. Captions
// leave the switch and share the return below it.
QString contentTypeValue(ContentType type)
{
    switch (type) {
    case ContentType::xml:
        return QStringLiteral("text/xml");
    case ContentType::mp4:
        return QStringLiteral("video/mp4");
    case ContentType::captions:
        break;
    }
    return QStringLiteral("text/plain");
}

// Searches by running contentTypeValue over the listed types, so the two directions cannot
// disagree. A new ContentType must be added to this list too, or its value is not recognised here.
// The comparison is exact and case-sensitive; an unknown value gives nullopt.
std::optional<ContentType> contentTypeFromValue(const QString &value)
{
    for (ContentType type : {ContentType::xml, ContentType::mp4, ContentType::captions}) {
        if (contentTypeValue(type) == value)
            return type;
    }
    return std::nullopt;
}

FileUploader::FileUploader(std::shared_ptr<HTTPClient> httpClient, QString uploadTarget, QString sessionId,
                           PanoptoAccount account, Progress progress, QNetworkAccessManager *session)
    : m_httpClient(std::move(httpClient))
    , m_uploadTarget(std::move(uploadTarget))
    , m_sessionId(std::move(sessionId))
    , m_account(std::move(account))
    , m_progressClosure(std::move(progress))
    , m_session(session)
{
}

// Sums the sizes of all files before the first request, because every progress value is divided by
// that total.
void FileUploader::upload(const Files &files, Completion completionHandler)
{
    m_totalBytesToUpload = 0;
    m_bytesUploaded = 0;
    for (const auto &[file, type] : files) {
        // A file that cannot be opened ends only the counting, not the run: the upload still
        // starts, and uploadFile reports uploadFailed if the file still cannot be opened when its
        // turn comes.
        const auto opened = QRXRegularFile::openForReading(file.toLocalFile());
        if (!opened) {
            m_totalBytesToUpload = 1;
            std::printf("Panopto - Unable to read size of files: %s\n",
                        qPrintable(QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened.")
                                       .arg(QRXFileName::displayName(file.fileName()))));
            std::fflush(stdout);
            break;
        }
        m_totalBytesToUpload += double(opened.value().size());
    }
    uploadNext(files, std::move(completionHandler));
}

// The flag is set before the lock is taken. If startMultiPartUpload has stored its client but has
// no task yet, nothing is cancelled here, and that method sees the flag once its request has been
// started.
void FileUploader::cancel()
{
    m_cancelled = true;
    QMutexLocker locker(&m_replyMutex);
    if (m_createClient)
        if (const std::shared_ptr<HTTPDataTask> task = m_createClient->dataTask())
            task->cancel();
}

// Takes the first file off its own copy of the list and passes the rest on through the callback.
// An empty list is the end of the run, and the one place where success is reported.
void FileUploader::uploadNext(Files files, Completion completion)
{
    // Tested before the empty list, so a cancellation that arrives after the last file still ends
    // as cancelled.
    if (m_cancelled) {
        completion(PanoptoFailure::cancelled());
        return;
    }
    if (files.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    const auto [file, type] = files.takeFirst();
    std::weak_ptr<FileUploader> weak = weak_from_this();
    uploadFile(file, type, [weak, files, completion](std::optional<PanoptoFailure> failure) {
        std::shared_ptr<FileUploader> self = weak.lock();
        if (failure || !self) {
            // A real failure is passed on unchanged; uploadFailed stands in only when the uploader
            // no longer exists.
            completion(failure ? failure : std::optional<PanoptoFailure>(PanoptoError::uploadFailed));
            return;
        }
        self->uploadNext(files, completion);
    });
}

void FileUploader::uploadFile(const QUrl &file, ContentType type, Completion completion)
{
    std::weak_ptr<FileUploader> weak = weak_from_this();
    startMultiPartUpload(file, contentTypeValue(type),
                         [weak, file, completion](std::optional<QString> bucket, std::optional<QString> uploadId,
                                                  std::optional<QString> key) {
        std::shared_ptr<FileUploader> self = weak.lock();
        // Must come before the test for missing values: an aborted create request delivers none of
        // them either, and would otherwise be reported as uploadFailed instead of cancelled.
        if (self && self->m_cancelled) {
            completion(PanoptoFailure::cancelled());
            return;
        }
        if (!self || !bucket || !uploadId || !key) {
            completion(PanoptoError::uploadFailed);
            return;
        }
        const auto opened = QRXRegularFile::openForReading(file.toLocalFile());
        if (!opened) {
            completion(PanoptoError::uploadFailed);
            return;
        }
        // Rounded up so that the remainder gets a part of its own: 12000000 bytes / 5242880 is
        // about 2.29, giving 3 parts, the last with 1514240 bytes. A size of exactly 10485760
        // gives 2.
        const auto totalParts = qint64(std::ceil(double(opened.value().size()) / double(chunkSize)));
        self->uploadParts(file, *bucket, *uploadId, firstPartNumber, totalParts, {}, *key, completion);
    });
}

// Sends the create request and reads the bucket, upload ID and key from the XML answer. All
// failures look the same to the caller: at least one of the three values is missing.
void FileUploader::startMultiPartUpload(
    const QUrl &file, const QString &contentType,
    std::function<void(std::optional<QString>, std::optional<QString>, std::optional<QString>)> completion)
{
    auto request = std::make_shared<CreateMultipartUploadRequest>(m_uploadTarget, uploadedName(file), contentType);
    const QUrl url = request->requestURL();
    if (!url.isValid() || url.isEmpty() || !m_session) {
        completion(std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    // Not through the share's own client: a client of its own on the same session, with the same
    // rules for headers and redirects.
    auto client = std::make_shared<HTTPClient>(m_session.data());
    {
        // Stored before the request starts, under the lock that cancel() takes, so that another
        // thread can find this client as soon as it has a task.
        QMutexLocker locker(&m_replyMutex);
        m_createClient = client;
    }
    // The callback holds the client itself, which keeps it alive until the answer has been
    // handled.
    client->requestAnyStatus(request, [client, completion](HTTPResult<HTTPRawResponse> result) {
        // The status is not looked at: an error document lacks the three elements.
        const QByteArray body = result ? result.value().body.value_or(QByteArray()) : QByteArray();
        std::optional<QString> bucket, uploadId, key;
        QXmlStreamReader reader(body);
        reader.setNamespaceProcessing(false);
        int depth = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                // The root element has depth 1, so only its direct children are considered; an
                // element of the same name deeper down is ignored.
                if (depth == 2) {
                    const QString name = reader.name().toString();
                    std::optional<QString> *slot = name == QLatin1String("Bucket")     ? &bucket
                                                 : name == QLatin1String("UploadId") ? &uploadId
                                                 : name == QLatin1String("Key")      ? &key
                                                                                     : nullptr;
                    if (slot) {
                        *slot = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                        // readElementText has already consumed the end tag, so the EndElement
                        // branch does not see it. Without this step the following siblings would
                        // count as depth 3 and be missed.
                        --depth;
                    }
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        // A document that breaks off or is malformed counts as no answer, even if some of the
        // values had been read before the error.
        if (body.isEmpty() || reader.hasError()) {
            completion(std::nullopt, std::nullopt, std::nullopt);
            return;
        }
        completion(bucket, uploadId, key);
    });
    if (m_cancelled)
        if (const std::shared_ptr<HTTPDataTask> task = client->dataTask())
            task->cancel();   // cancel() came while the request was being made
}

// Sends one part, then calls itself with the next number from the answer's callback, so at most
// one part of the file is in flight. The tags collected so far are handed along and go into the
// complete request once partNumber has passed totalParts.
void FileUploader::uploadParts(const QUrl &file, const QString &bucket, const QString &uploadId, qint64 partNumber,
                               qint64 totalParts, QMap<qint64, QString> etags, const QString &key,
                               Completion completion)
{
    if (m_cancelled) {
        completion(PanoptoFailure::cancelled());
        return;
    }
    if (partNumber > totalParts) {
        completeMultiPartUpload(uploadedName(file), bucket, key, uploadId, etags, std::move(completion));
        return;
    }
    auto request = std::make_shared<UploadPartRequest>(m_uploadTarget, file, bucket, uploadId, partNumber, chunkSize);
    // Read before sending and kept for the callback, so progress adds the length measured now even
    // if the file changes during the transfer.
    const qint64 partSize = request->partSize();
    std::weak_ptr<FileUploader> weak = weak_from_this();
    m_httpClient->requestDecodableResponse<UploadPartResponse>(
        request, [weak, file, bucket, uploadId, partNumber, totalParts, etags, key, partSize,
                  completion](HTTPResult<UploadPartResponse> result) mutable {
            std::shared_ptr<FileUploader> self = weak.lock();
            // Tested before the uploader's existence, so that the transport's own error, including
            // that of a cancelled task, reaches the completion.
            if (!result) {
                completion(PanoptoFailure(result.error()));
                return;
            }
            if (!self) {
                completion(PanoptoError::uploadFailed);
                return;
            }
            etags.insert(partNumber, result.value().Etag);
            self->m_bytesUploaded += double(partSize);
            // With one file of 12000000 bytes the first part reports 5242880 / 12000000, about
            // 0.44. The counter runs on across files and is not reset for the next one.
            if (self->m_progressClosure)
                self->m_progressClosure(self->m_bytesUploaded / self->m_totalBytesToUpload);
            self->uploadParts(file, bucket, uploadId, partNumber + 1, totalParts, etags, key, completion);
        });
}

// Needs one tag for each part sent. The callback does not use the uploader, so the result is
// delivered even if the uploader is gone by then; success leads back to uploadNext for the next
// file.
void FileUploader::completeMultiPartUpload(const QString &filename, const QString &bucket, const QString &key,
                                           const QString &uploadId, const QMap<qint64, QString> &etags,
                                           Completion completion)
{
    auto request = std::make_shared<CompleteMultiPartUploadRequest>(m_uploadTarget, filename, bucket, key, uploadId,
                                                                    firstPartNumber, etags);
    m_httpClient->requestDecodableResponse<EmptyResponse>(request, [completion](HTTPResult<EmptyResponse> result) {
        if (!result)
            completion(PanoptoFailure(result.error()));
        else
            completion(std::nullopt);
    });
}

} // namespace qrx
