// The publish pipeline of PanoptoAPI: cookie, folder, upload session, manifest, multipart upload,
// end of the session, status polling and the viewer link.

#include "FileUploader.h"
#include "MultipartUploadRequests.h"
#include "PanoptoAPI.h"
#include "PanoptoConstants.h"
#include "PanoptoRequests.h"

#include "PanoptoStrings.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPURLError.h>

#include <QNetworkAccessManager>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace qrx {

void PanoptoAPI::uploadWithFilepath(const QString &filepath, const QString &title, const QString &description,
                                    const std::optional<QUrl> &captionsFile, UploadCompletion completion,
                                    Progress progress)
{
    upload(QUrl::fromLocalFile(filepath), title, description, captionsFile, std::move(completion), std::move(progress));
}

namespace {

PanoptoFailure processingTimedOut(std::chrono::milliseconds limit)
{
    const qint64 minutes = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::minutes>(limit).count());
    return PanoptoFailure(QRXError::withDescription(
        QString::fromLatin1(QRXURLErrorDomain), URLErrorTimedOut, panopto::tr("Panopto did not finish processing the video."),
        panopto::tr("The video was not processed within the time allowed (%1 min). It may still appear in your Panopto "
                    "folder later.")
            .arg(minutes)));
}

} // namespace

// One publish. It ends once, with the caller's completion, and frees the one-publish latch when it
// ends, or when its steps are dropped without ending it (the last one to hold the run lets go).
struct PanoptoAPI::PublishRun
{
    PublishRun(std::weak_ptr<PanoptoAPI> owner, UploadCompletion done)
        : api(std::move(owner))
        , completion(std::move(done))
    {
    }
    ~PublishRun()
    {
        if (!ended)
            release();
    }

    void end(const PanoptoResult<QString> &result)
    {
        if (ended.exchange(true))
            return;
        release();   // before the completion, which may start the next publish
        if (result)
            completion(result.value(), std::nullopt);
        else
            completion(std::nullopt, result.failure().toError());
    }
    // Ends the run with the cancellation when one has come; true then.
    bool endIfCancelled()
    {
        if (!cancelled)
            return false;
        end(PanoptoFailure::cancelled());
        return true;
    }
    void release()
    {
        if (std::shared_ptr<PanoptoAPI> owner = api.lock())
            owner->m_publishing = false;
    }

    std::shared_ptr<FileUploader> currentUploader()
    {
        QMutexLocker locker(&mutex);
        return uploader.lock();
    }
    void setUploader(const std::shared_ptr<FileUploader> &current)
    {
        QMutexLocker locker(&mutex);
        uploader = current;
    }

    const std::weak_ptr<PanoptoAPI> api;
    const UploadCompletion completion;
    std::atomic<bool> ended{false};
    std::atomic<bool> cancelled{false};
    // A status poll is waiting for its turn: nothing is in flight, so a cancel ends the run itself.
    std::atomic<bool> pollPending{false};
    // Set when the status polling starts; read by the polls, which run one after another.
    std::optional<QDeadlineTimer> pollingDeadline;
    std::chrono::milliseconds pollingLimit{0};

private:
    QMutex mutex;
    std::weak_ptr<FileUploader> uploader;
};

void PanoptoAPI::upload(const QUrl &fileUrl, const QString &title, const QString &description,
                        const std::optional<QUrl> &captionsFile, UploadCompletion completion, Progress progress)
{
    // One publish at a time: the session fields belong to the run that set them.
    bool idle = false;
    if (!m_publishing.compare_exchange_strong(idle, true)) {
        completion(std::nullopt, PanoptoFailure(RequestError::networkTaskInProgress).toError());
        return;
    }
    auto run = std::make_shared<PublishRun>(weak_from_this(), std::move(completion));
    {
        QMutexLocker locker(&m_mutex);
        m_run = run;
    }
    runPipeline(fileUrl, title, description, captionsFile, run, std::move(progress));
}

void PanoptoAPI::cancelUpload()
{
    std::shared_ptr<PublishRun> run;
    {
        QMutexLocker locker(&m_mutex);
        run = m_run.lock();
    }
    if (run)
        run->cancelled = true;
    // The step in flight ends with the cancellation error, and the run with it.
    if (std::shared_ptr<HTTPDataTask> task = m_httpClient->dataTask())
        task->cancel();
    if (!run)
        return;
    if (std::shared_ptr<FileUploader> uploader = run->currentUploader())
        uploader->cancel();
    // Between two status polls nothing is in flight: the run ends now.
    if (run->pollPending.exchange(false))
        run->end(PanoptoFailure::cancelled());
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
                             const std::optional<QUrl> &captionsFile, std::shared_ptr<PublishRun> run, Progress progress)
{
    const std::optional<PanoptoAccount> entryAccount = account();
    if (!entryAccount) {
        run->end(PanoptoError::notSignedIn);
        return;
    }
    const Finish finish = [run](PanoptoResult<QString> result) { run->end(result); };
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    getFolderId([weak, run, entryAccount, fileUrl, title, description, captionsFile, finish,
                 progress](PanoptoResult<QString> folder) {
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (run->endIfCancelled())
            return;
        if (!folder || !self) {
            finish(folder ? PanoptoResult<QString>(PanoptoError::uploadFailed) : folder);
            return;
        }
        const QString folderId = folder.value();
        auto start = std::make_shared<StartSessionRequest>(entryAccount->accessToken, entryAccount->tokenType,
                                                           folderId, entryAccount->baseUrl);
        self->doRetryableRequest<StartSessionResponse>(
            start, [weak, run, entryAccount, folderId, fileUrl, title, description, captionsFile, finish,
                    progress](PanoptoResult<StartSessionResponse> session) {
                std::shared_ptr<PanoptoAPI> api = weak.lock();
                if (run->endIfCancelled())
                    return;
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
                run->setUploader(uploader);
                const std::optional<QString> captionsName =
                    captionsFile ? std::optional<QString>(uploadedName(*captionsFile)) : std::nullopt;
                // Each run writes its manifest into a private folder of its own, removed when the upload
                // ends: a fixed name in the shared temporary folder could be replaced by another run or
                // another user meanwhile.
                auto manifestFolder =
                    std::make_shared<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("QRXSharing-Panopto-XXXXXX")));
                const std::optional<QUrl> manifest =
                    manifestFolder->isValid()
                        ? createManifest(manifestFolder->path(), uploadedName(fileUrl), title, description, captionsName)
                        : std::nullopt;
                if (!manifest) {
                    finish(PanoptoError::uploadFailed);
                    return;
                }
                FileUploader::Files files{{*manifest, ContentType::xml}, {fileUrl, ContentType::mp4}};
                if (captionsFile)
                    files.append({*captionsFile, ContentType::captions});
                uploader->upload(files, [weak, run, uploader, manifestFolder, folderId, finish](std::optional<PanoptoFailure> failure) {
                    std::shared_ptr<PanoptoAPI> owner = weak.lock();
                    if (run->endIfCancelled())
                        return;
                    if (failure || !owner) {
                        finish(failure ? *failure : PanoptoFailure(PanoptoError::uploadFailed));
                        return;
                    }
                    owner->endPanoptoSession(folderId, run);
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

void PanoptoAPI::endPanoptoSession(const QString &folderId, std::shared_ptr<PublishRun> run)
{
    const std::optional<PanoptoAccount> current = account();
    const std::optional<QString> session = sessionId();
    const std::optional<QString> target = uploadTarget();
    if (!current || !session || !target) {
        run->end(PanoptoError::uploadFailed);
        return;
    }
    auto request = std::make_shared<EndSessionRequest>(current->accessToken, current->tokenType, *session, folderId,
                                                       *target, current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    doRetryableRequest<EndSessionResponse>(request, [weak, run](PanoptoResult<EndSessionResponse> result) {
        std::shared_ptr<PanoptoAPI> self = weak.lock();
        if (run->endIfCancelled())
            return;
        if (!result || !self) {
            run->end(result ? PanoptoFailure(PanoptoError::uploadFailed) : result.failure());
            return;
        }
        // The site processes the video meanwhile; the wait for it is bounded.
        run->pollingLimit = PanoptoConstants::statusPollingLimit();
        run->pollingDeadline = QDeadlineTimer(run->pollingLimit);
        self->getUploadStatus(run);
    });
}

void PanoptoAPI::getUploadStatus(std::shared_ptr<PublishRun> run)
{
    if (run->endIfCancelled())
        return;
    const std::optional<PanoptoAccount> current = account();
    const std::optional<QString> session = sessionId();
    if (!current || !session) {
        run->end(PanoptoError::sessionNotFound);
        return;
    }
    auto request = std::make_shared<GetUploadStatusRequest>(current->accessToken, current->tokenType, *session,
                                                            current->baseUrl);
    std::weak_ptr<PanoptoAPI> weak = weak_from_this();
    auto pollAgain = [weak, run] {
        if (run->pollingDeadline && run->pollingDeadline->hasExpired()) {
            run->end(processingTimedOut(run->pollingLimit));
            return;
        }
        run->pollPending = true;
        QTimer::singleShot(pollIntervalMs, QCoreApplication::instance(), [weak, run] {
            if (!run->pollPending.exchange(false))
                return;   // cancelled meanwhile, and ended
            if (std::shared_ptr<PanoptoAPI> self = weak.lock())
                self->getUploadStatus(run);
            else
                run->end(PanoptoError::sessionNotFound);
        });
    };
    doRetryableRequest<EndSessionResponse>(request, [weak, run, pollAgain](PanoptoResult<EndSessionResponse> result) {
        if (run->endIfCancelled())
            return;
        if (!result) {
            if (result.failure().httpStatusCode() == 429)
                pollAgain();
            else
                run->end(result.failure());
            return;
        }
        const EndSessionResponse &status = result.value();
        if (status.State > PanoptoConstants::processingDoneState) {
            run->end(PanoptoError::uploadFailed);
            return;
        }
        if (status.SessionId) {
            std::shared_ptr<PanoptoAPI> self = weak.lock();
            run->end(self ? self->shareUrl(*status.SessionId) : PanoptoConstants::shareUrlBase());
            return;
        }
        if (status.State == PanoptoConstants::processingDoneState) {
            run->end(QString());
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
