/*
 * Builds the URLs, headers and bodies of the create, part and complete requests. All three take
 * their URL from objectURL with the same target and file name, so they address the same object,
 * and the query tells the store which step is meant. The upload ID from the create answer ties the
 * later requests together, and the tag read from each part's answer returns in the complete
 * request's part list. Part data is located in the file only when it is asked for, so a request
 * holds no file contents.
 */
#include "MultipartUploadRequests.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/QRXServiceSettings.h>

#include "PanoptoURLs.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QUrlQuery>

#include <cstdio>

namespace qrx {

namespace {

const QString kContentType = QStringLiteral("Content-Type");
const QString kGrant = QStringLiteral("x-amz-grant-full-control");

// The target with the file's name as one more path component and the given query (replacing
// any query the target had); none when the target is no URL or one the address rule refuses
// (the service hands it out: HTTPS, or HTTP to loopback only).
QUrl objectURL(const QString &uploadTarget, const QString &filename, const QString &query)
{
    QUrl url(uploadTarget, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !QRXServiceSettings::endpointURL(url))
        return {};
    url = panoptoAppendComponent(url, filename);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

// Encodes the value but not the name, so names must be plain ASCII without reserved characters. An
// upload ID such as "a+b/c" becomes "a%2Bb%2Fc"; left as it is, a "+" could be read as a space and
// an "&" would begin another parameter.
QString queryItem(const QString &name, const QString &value)
{
    return name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

CreateMultipartUploadRequest::CreateMultipartUploadRequest(QString uploadTarget, QString filename, QString contentType)
    : m_uploadTarget(std::move(uploadTarget))
    , m_filename(std::move(filename))
    , m_contentType(std::move(contentType))
{
}

QMap<QString, QString> CreateMultipartUploadRequest::headers() const
{
    return {{kContentType, m_contentType}, {kGrant, QStringLiteral("*")}};
}

// Every request for a file must use this same function for its name: a different spelling in one
// of them would address another object, where the upload ID is not valid.
QString uploadedName(const QUrl &file)
{
    return QRXFileName::displayName(file.fileName());
}

QUrl CreateMultipartUploadRequest::requestURL() const
{
    return objectURL(m_uploadTarget, m_filename, QStringLiteral("uploads"));
}

UploadPartRequest::UploadPartRequest(QString uploadTarget, const QUrl &file, QString bucket, QString uploadId,
                                     qint64 partNumber, qint64 chunkSize)
    : m_uploadTarget(std::move(uploadTarget))
    , m_filename(uploadedName(file))
    , m_filepath(file)
    , m_bucket(std::move(bucket))
    , m_uploadId(std::move(uploadId))
    , m_partNumber(partNumber)
    , m_chunkSize(chunkSize)
{
}

// The same content type is sent for every part, whatever the file is. The stored object's type is
// the one given in the create request.
QMap<QString, QString> UploadPartRequest::headers() const
{
    return {{kContentType, QStringLiteral("text/plain")}, {kGrant, QStringLiteral("*")}};
}

// Opens the file anew on each call and measures its current size. With chunks of 5242880 bytes and
// a file of 12000000, part 3 starts at 10485760 and ends at 12000000 instead of 15728640, which
// gives a length of 1514240. Had the file shrunk to 10000000, start and end would both be 10000000
// and the length 0.
std::optional<std::pair<qint64, qint64>> UploadPartRequest::region() const
{
    // Part numbers count from 1, so part 1 starts at offset 0.
    const auto opened = QRXRegularFile::openForReading(m_filepath.toLocalFile());
    if (!opened)
        return std::nullopt;
    const qint64 size = opened.value().size();
    // A file that became shorter than its counted parts gives an empty part, never a read past its end.
    const qint64 start = qMin((m_partNumber - 1) * m_chunkSize, size);
    const qint64 end = qMin(m_partNumber * m_chunkSize, size);
    std::printf("%lld %lld %lld\n", static_cast<long long>(start), static_cast<long long>(end),
                static_cast<long long>(size));
    std::fflush(stdout);
    return std::make_pair(start, qMax<qint64>(0, end - start));
}

// An unreadable file counts as 0 bytes here and is not reported; body() is where that failure
// surfaces.
qint64 UploadPartRequest::partSize() const
{
    const auto part = region();
    return part ? part->second : 0;
}

// Computes the region again rather than reusing the one from partSize(), so offset and length fit
// the file at the moment the body is built.
RequestBodyResult UploadPartRequest::body() const
{
    const auto part = region();
    if (!part)
        return QRXError(QString::fromLatin1(QRXCocoaErrorDomain), 260);   // the file cannot be read
    return std::optional<RequestBody>(RequestBody::fromFile(m_filepath.toLocalFile(), part->first, part->second));
}

QUrl UploadPartRequest::requestURL() const
{
    return objectURL(m_uploadTarget, m_filename,
                     queryItem(QStringLiteral("partNumber"), QString::number(m_partNumber)) + QLatin1Char('&')
                         + queryItem(QStringLiteral("uploadId"), m_uploadId));
}

CompleteMultiPartUploadRequest::CompleteMultiPartUploadRequest(QString uploadTarget, QString filename, QString bucket,
                                                               QString key, QString uploadId, qint64 partNumber,
                                                               QMap<qint64, QString> etags)
    : m_etags(std::move(etags))
    , m_uploadTarget(std::move(uploadTarget))
    , m_filename(std::move(filename))
    , m_bucket(std::move(bucket))
    , m_key(std::move(key))
    , m_uploadId(std::move(uploadId))
    , m_partNumber(partNumber)
{
}

QMap<QString, QString> CompleteMultiPartUploadRequest::headers() const
{
    return {{kContentType, QStringLiteral("application/xml")}, {kGrant, QStringLiteral("*")}};
}

// The parts must be listed in ascending order of their numbers. QMap iterates by key, which gives
// that order without sorting: 1, 2, 10, since the keys are numbers and not text.
QString CompleteMultiPartUploadRequest::partList() const
{
    QString text = QStringLiteral("<CompleteMultipartUpload>\n");
    for (auto it = m_etags.cbegin(); it != m_etags.cend(); ++it) {
        // The store's value is element text: "&", "<" and ">" are escaped, quotation marks stay.
        QString etag = it.value();
        // The ampersand has to be replaced first. Replaced last, it would also escape the
        // ampersands that the other two replacements had just inserted.
        etag.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
        text += QStringLiteral("<Part><Etag>") + etag + QStringLiteral("</Etag><PartNumber>")
              + QString::number(it.key()) + QStringLiteral("</PartNumber></Part>");
    }
    text += QStringLiteral("\n</CompleteMultipartUpload>");
    return text;
}

// The list is small, so this body is held in memory, unlike that of a part.
RequestBodyResult CompleteMultiPartUploadRequest::body() const
{
    return std::optional<RequestBody>(RequestBody(partList().toUtf8()));
}

QUrl CompleteMultiPartUploadRequest::requestURL() const
{
    return objectURL(m_uploadTarget, m_filename, queryItem(QStringLiteral("uploadId"), m_uploadId));
}

// JSON that is not an object turns into an empty one, so it fails in the same way as a missing or
// non-text tag. No response is produced without a tag, because the part could not be listed in the
// complete request.
std::optional<UploadPartResponse> UploadPartResponse::fromJSON(const QJsonValue &json)
{
    const QJsonValue etag = json.toObject().value(QLatin1String("Etag"));
    if (!etag.isString())
        return std::nullopt;
    return UploadPartResponse{etag.toString()};
}

} // namespace qrx
