#pragma once

#include <QRXSharing/HTTP/RequestProtocol.h>

#include <QJsonValue>
#include <QMap>

#include <optional>

namespace qrx {

// The requests of the S3-compatible multipart upload to an upload session's target. None of them
// carries credentials.

// The name a file is uploaded under (and the manifest names): its own name as text, where bytes that
// are not UTF-8 show as U+FFFD.
QString uploadedName(const QUrl &file);

// Starts the multipart upload of one file ("<target>/<filename>?uploads").
class CreateMultipartUploadRequest : public RequestProtocol
{
public:
    CreateMultipartUploadRequest(QString uploadTarget, QString filename, QString contentType);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override { return std::optional<RequestBody>(); }
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return false; }

private:
    QString m_uploadTarget;
    QString m_filename;
    QString m_contentType;
};

// One part of a file; its body is streamed from the file when the request is built.
class UploadPartRequest : public RequestProtocol
{
public:
    UploadPartRequest(QString uploadTarget, const QUrl &file, QString bucket, QString uploadId, qint64 partNumber,
                      qint64 chunkSize);

    QMap<QString, QString> headers() const override;
    // The bytes from (partNumber - 1) * chunkSize up to partNumber * chunkSize or the end of the
    // file; a failure when the file cannot be read.
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::PUT; }
    bool expectedBodyResponse() const override { return false; }
    bool dataUpload() const override { return true; }

    // The part's size in the file as it is now (0 when it cannot be read).
    qint64 partSize() const;

private:
    // Start and length of the part within the file; none when the file cannot be read.
    std::optional<std::pair<qint64, qint64>> region() const;

    QString m_uploadTarget;
    QString m_filename;
    QUrl m_filepath;
    QString m_bucket;
    QString m_uploadId;
    qint64 m_partNumber;
    qint64 m_chunkSize;
};

// Completes the multipart upload with the list of parts and their ETags.
class CompleteMultiPartUploadRequest : public RequestProtocol
{
public:
    CompleteMultiPartUploadRequest(QString uploadTarget, QString filename, QString bucket, QString key,
                                   QString uploadId, qint64 partNumber, QMap<qint64, QString> etags);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return false; }
    bool dataUpload() const override { return false; }

    QString partList() const;

private:
    QMap<qint64, QString> m_etags;
    QString m_uploadTarget;
    QString m_filename;
    QString m_bucket;
    QString m_key;
    QString m_uploadId;
    qint64 m_partNumber;
};

// A part's answer, from its "Etag" header field.
struct UploadPartResponse
{
    QString Etag;

    static std::optional<UploadPartResponse> fromJSON(const QJsonValue &json);
};

} // namespace qrx
