// The publish pipeline of PanoptoAPI: cookie, folder, upload session, manifest, multipart upload,
// end of the session, status polling and the viewer link.

#include "FileUploader.h"
#include "PanoptoAPI.h"
#include "PanoptoConstants.h"
#include "PanoptoRequests.h"

#include <QRXSharing/HTTP/HTTPClient.h>

#include <QNetworkAccessManager>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

namespace qrx {

void PanoptoAPI::uploadWithFilepath(const QString &filepath, const QString &title, const QString &description,
                                    const std::optional<QUrl> &captionsFile, UploadCompletion completion,
                                    Progress progress)
{
    upload(QUrl::fromLocalFile(filepath), title, description, captionsFile, std::move(completion), std::move(progress));
}

void PanoptoAPI::upload(const QUrl &fileUrl, const QString &title, const QString &description,
                        const std::optional<QUrl> &captionsFile, UploadCompletion completion, Progress progress)
{
    // One publish at a time: the session fields belong to the run that set them.
    bool idle = false;
    if (!m_publishing.compare_exchange_strong(idle, true)) {
        completion(std::nullopt, PanoptoFailure(RequestError::networkTaskInProgress).toError());
        return;
    }
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    runPipeline(fileUrl, title, description, captionsFile,
                [weak, completion](PanoptoResult<QString> result) {
                    if (std::shared_ptr<PanoptoAPI> self = weak.lock())
                        self->m_publishing = false;
                    if (result)
                        completion(result.value(), std::nullopt);
                    else
                        completion(std::nullopt, result.failure().toError());
                },
                std::move(progress));
}

void PanoptoAPI::cancelUpload()
{
    if (std::shared_ptr<HTTPDataTask> task = m_httpClient->dataTask())
        task->cancel();
}

std::optional<QString> PanoptoAPI::sessionId() const
{
    QMutexLocker locker(&m_mutex);
    return m_sessionId;
}

std::optional<QString> PanoptoAPI::uploadTarget() const
{
    QMutexLocker locker(&m_mutex);
    return m_uploadTarget;
}

void PanoptoAPI::runPipeline(const QUrl &fileUrl, const QString &title, const QString &description,
                             const std::optional<QUrl> &captionsFile, Finish finish, Progress progress)
{
    const std::optional<PanoptoAccount> entryAccount = account();
    if (!entryAccount) {
        finish(PanoptoError::notSignedIn);
        return;
    }
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    getFolderId([weak, entryAccount, fileUrl, title, description, captionsFile, finish,
                 progress](PanoptoResult<QString> folder) {
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!folder || !self) {
            finish(folder ? PanoptoResult<QString>(PanoptoError::uploadFailed) : folder);
            return;
        }
        const QString folderId = folder.value();
        auto start = std::make_shared<StartSessionRequest>(entryAccount->accessToken, entryAccount->tokenType,
                                                           folderId, entryAccount->baseUrl);
        self->doRetryableRequest<StartSessionResponse>(
            start, [weak, entryAccount, folderId, fileUrl, title, description, captionsFile, finish,
                    progress](PanoptoResult<StartSessionResponse> session) {
                std::shared_ptr<PanoptoAPI> api = weak.lock();
                if (!session || !api) {
                    finish(session ? PanoptoFailure(PanoptoError::uploadFailed) : session.failure());
                    return;
                }
                {
                    QMutexLocker locker(&api->m_mutex);
                    api->m_sessionId = session.value().ID;
                    api->m_uploadTarget = session.value().UploadTarget;
                }
                auto uploader = std::make_shared<FileUploader>(api->m_httpClient, session.value().UploadTarget,
                                                               session.value().ID, *entryAccount, progress,
                                                               api->m_session.data());
                const std::optional<QString> captionsName =
                    captionsFile ? std::optional<QString>(captionsFile->fileName()) : std::nullopt;
                // Each run writes its manifest into a private folder of its own, removed when the upload
                // ends: a fixed name in the shared temporary folder could be replaced by another run or
                // another user meanwhile.
                auto manifestFolder =
                    std::make_shared<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("QRXSharing-Panopto-XXXXXX")));
                const std::optional<QUrl> manifest =
                    manifestFolder->isValid()
                        ? createManifest(manifestFolder->path(), fileUrl.fileName(), title, description, captionsName)
                        : std::nullopt;
                if (!manifest) {
                    finish(PanoptoError::uploadFailed);
                    return;
                }
                FileUploader::Files files{{*manifest, ContentType::xml}, {fileUrl, ContentType::mp4}};
                if (captionsFile)
                    files.append({*captionsFile, ContentType::captions});
                uploader->upload(files, [weak, uploader, manifestFolder, folderId, finish](std::optional<PanoptoFailure> failure) {
                    std::shared_ptr<PanoptoAPI> owner = weak.lock();
                    if (failure || !owner) {
                        finish(failure ? *failure : PanoptoFailure(PanoptoError::uploadFailed));
                        return;
                    }
                    owner->endPanoptoSession(folderId, finish);
                });
            });
    });
}

void PanoptoAPI::getFolderId(std::function<void(PanoptoResult<QString>)> completion)
{
    const std::optional<PanoptoAccount> current = account();
    if (!current) {
        completion(PanoptoError::notSignedIn);
        return;
    }
    auto request = std::make_shared<GetCookieRequest>(current->accessToken, current->tokenType, current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    doRetryableRequest<GetCookieResponse>(request, [weak, completion](PanoptoResult<GetCookieResponse> cookie) {
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!cookie || !self) {
            completion(cookie ? PanoptoFailure(PanoptoError::uploadFailed) : cookie.failure());
            return;
        }
        self->doFolderIdRequest(cookie.value().authCookie, completion);
    });
}

void PanoptoAPI::doFolderIdRequest(const QString &authCookie, std::function<void(PanoptoResult<QString>)> completion)
{
    const std::optional<PanoptoAccount> current = account();
    if (!current) {
        completion(PanoptoError::notSignedIn);
        return;
    }
    auto request = std::make_shared<GetFolderIdRequest>(current->userId, authCookie, current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    m_httpClient->requestRawResponse(request, [weak, request, completion](HTTPResult<QByteArray> result) {
        if (result) {
            completion(getFolderIdFromXmlData(result.value()));
            return;
        }
        const PanoptoFailure failure(result.error());
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!self) {
            completion(failure);
            return;
        }
        if (const std::optional<PanoptoFailure> final = self->failureWithoutRenewal(failure)) {
            completion(*final);
            return;
        }
        self->handleErrorResponse(failure, [weak, request, completion](std::optional<PanoptoFailure> refresh) {
            std::shared_ptr<PanoptoAPI> api = weak.lock();
            if (refresh || !api) {
                completion(refresh ? *refresh : PanoptoFailure(PanoptoError::notSignedIn));
                return;
            }
            // The folder request carries the cookie, not the token: it is sent again unchanged.
            api->m_httpClient->requestRawResponse(request, [completion](HTTPResult<QByteArray> again) {
                if (again)
                    completion(getFolderIdFromXmlData(again.value()));
                else
                    completion(PanoptoFailure(again.error()));
            });
        });
    });
}

std::optional<PanoptoFailure> PanoptoAPI::failureWithoutRenewal(const PanoptoFailure &failure) const
{
    if (!failure.httpStatusCode())
        return failure;
    if (!account())
        return PanoptoFailure(PanoptoError::notSignedIn);
    const qint64 status = failure.httpStatusCode();
    if (status != 401 && status != 403)
        return failure;
    return std::nullopt;   // refused credentials: renew them and send again
}

PanoptoResult<QString> PanoptoAPI::getFolderIdFromXmlData(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    std::optional<QString> folderId;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!folderId && reader.qualifiedName() == QLatin1String("a:Id"))
            folderId = reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    if (reader.hasError() || data.trimmed().isEmpty())
        return PanoptoFailure(RequestError::invalidResponseError);
    if (!folderId || folderId->isEmpty())
        return PanoptoError::folderNotFound;
    return *folderId;
}

template <class Response, class Request>
void PanoptoAPI::doRetryableRequest(std::shared_ptr<Request> request,
                                    std::function<void(PanoptoResult<Response>)> completion)
{
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    m_httpClient->requestDecodableResponse<Response>(request, [weak, request, completion](HTTPResult<Response> result) {
        if (result) {
            completion(std::move(result).value());
            return;
        }
        const PanoptoFailure failure(result.error());
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!self) {
            completion(failure);
            return;
        }
        if (const std::optional<PanoptoFailure> final = self->failureWithoutRenewal(failure)) {
            completion(*final);
            return;
        }
        self->handleErrorResponse(failure, [weak, request, completion](std::optional<PanoptoFailure> refresh) {
            std::shared_ptr<PanoptoAPI> api = weak.lock();
            if (refresh) {
                completion(*refresh);
                return;
            }
            const std::optional<PanoptoAccount> renewed = api ? api->account() : std::nullopt;
            if (!renewed) {
                completion(PanoptoError::notSignedIn);
                return;
            }
            request->setNewAccountInfo(*renewed);
            // Sent once more; whatever it yields is final.
            api->m_httpClient->template requestDecodableResponse<Response>(
                request, [completion](HTTPResult<Response> again) {
                    if (again)
                        completion(std::move(again).value());
                    else
                        completion(PanoptoFailure(again.error()));
                });
        });
    });
}

void PanoptoAPI::endPanoptoSession(const QString &folderId, Finish finish)
{
    const std::optional<PanoptoAccount> current = account();
    const std::optional<QString> session = sessionId();
    const std::optional<QString> target = uploadTarget();
    if (!current || !session || !target) {
        finish(PanoptoError::uploadFailed);
        return;
    }
    auto request = std::make_shared<EndSessionRequest>(current->accessToken, current->tokenType, *session, folderId,
                                                       *target, current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    doRetryableRequest<EndSessionResponse>(request, [weak, finish](PanoptoResult<EndSessionResponse> result) {
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (!result || !self) {
            finish(result ? PanoptoFailure(PanoptoError::uploadFailed) : result.failure());
            return;
        }
        self->getUploadStatus(finish);
    });
}

void PanoptoAPI::getUploadStatus(Finish finish)
{
    const std::optional<PanoptoAccount> current = account();
    const std::optional<QString> session = sessionId();
    if (!current || !session) {
        finish(PanoptoError::sessionNotFound);
        return;
    }
    auto request = std::make_shared<GetUploadStatusRequest>(current->accessToken, current->tokenType, *session,
                                                            current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    auto pollAgain = [weak, finish] {
        QTimer::singleShot(pollIntervalMs, QCoreApplication::instance(), [weak, finish] {
            if (std::shared_ptr<PanoptoAPI> self = weak.lock())
                self->getUploadStatus(finish);
            else
                finish(PanoptoError::sessionNotFound);
        });
    };
    doRetryableRequest<EndSessionResponse>(request, [weak, finish, pollAgain](PanoptoResult<EndSessionResponse> result) {
        if (!result) {
            if (result.failure().httpStatusCode() == 429)
                pollAgain();
            else
                finish(result.failure());
            return;
        }
        const EndSessionResponse &status = result.value();
        if (status.State > PanoptoConstants::processingDoneState) {
            finish(PanoptoError::uploadFailed);
            return;
        }
        if (status.SessionId) {
            std::shared_ptr<PanoptoAPI> self = weak.lock();
            finish(self ? self->shareUrl(*status.SessionId) : PanoptoConstants::shareUrlBase());
            return;
        }
        if (status.State == PanoptoConstants::processingDoneState) {
            finish(QString());
            return;
        }
        pollAgain();
    });
}

QString PanoptoAPI::shareUrl(const QString &sessionId) const
{
    const std::optional<PanoptoAccount> current = account();
    if (!current)
        return PanoptoConstants::shareUrlBase();
    return current->baseUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/Panopto/Pages/Viewer.aspx?id=") + sessionId;
}

QString PanoptoAPI::manifestContents(const QString &filename, const QString &title, const QString &description,
                                     const std::optional<QString> &captionsFilename, const QDateTime &date)
{
    // The texts go into element content: escaping keeps any "<", ">" or "&" from changing the document.
    const QString transcript = captionsFilename ? QStringLiteral("<Transcript><File>") + captionsFilename->toHtmlEscaped()
                                                      + QStringLiteral("</File></Transcript>")
                                                : QString();
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<Session xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns=\"http://tempuri.org/UniversalCaptureSpecification/v1\">"),
        QStringLiteral("   <Title>") + title.toHtmlEscaped() + QStringLiteral("</Title>"),
        QStringLiteral("   <Description>") + description.toHtmlEscaped() + QStringLiteral("</Description>"),
        QStringLiteral("   <Date>") + date.toUTC().toString(Qt::ISODate) + QStringLiteral("</Date>"),
        QStringLiteral("   <ThumbnailTime>PT0S</ThumbnailTime>"),
        QStringLiteral("   <Videos>"),
        QStringLiteral("      <Video>"),
        QStringLiteral("         <Start>PT0S</Start>"),
        QStringLiteral("         <File>") + filename.toHtmlEscaped() + QStringLiteral("</File>"),
        QStringLiteral("         <Type>Primary</Type>"),
        QStringLiteral("         <Transcripts>"),
        QStringLiteral("               ") + transcript,
        QStringLiteral("         </Transcripts>"),
        QStringLiteral("      </Video>"),
        QStringLiteral("   </Videos>"),
        QStringLiteral("</Session>"),
    };
    return lines.join(QLatin1Char('\n')).trimmed();
}

std::optional<QUrl> PanoptoAPI::createManifest(const QString &folder, const QString &filename, const QString &title,
                                               const QString &description,
                                               const std::optional<QString> &captionsFilename)
{
    const QString path = QDir(folder).filePath(QStringLiteral("ucs.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    const QByteArray text =
        manifestContents(filename, title, description, captionsFilename, QDateTime::currentDateTimeUtc()).toUtf8();
    if (file.write(text) != text.size())
        return std::nullopt;
    file.close();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace qrx
