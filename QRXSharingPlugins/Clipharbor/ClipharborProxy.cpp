/*
 * Turns calls to the hosting service's REST interface into typed results and drives a chunked
 * upload that can resume after a failure. The request wrappers build a parameter map, send it and
 * read the answer; a missing response becomes nullopt, false, zero or a failure code. For an
 * upload, uploadFile() checks the paths, uploadData() creates a media set, and uploadMedia() sends
 * each part through beginUploadNamed() and appendData(). These steps share members that
 * uploadData() resets, so one proxy can run one upload at a time. A false answer from
 * updateObserverProgress() asks them to stop, and uploadData() then deletes the set.
 */
#include "ClipharborProxy.h"

#include <QRXSharing/HTTP/HTTPReachability.h>

#include "ProgressObserver.h"
#include "QRXRest/QRXRESTResponse.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <mutex>

namespace qrx {

Q_LOGGING_CATEGORY(lcClipharborProxy, "qrx.clipharbor.proxy", QtWarningMsg)

namespace {

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// The dimension cut toward zero to a signed 32-bit whole number, in decimal.
QString wholeNumber(double value)
{
    // std::clamp would let NaN through to the cast, so values without an integer counterpart are
    // caught first.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Casting a double outside the target range is undefined behaviour, so the value is limited
    // beforehand: 3e9 gives 2147483647, 640.9 gives 640 and -3.7 gives -3.
    const double clamped = std::clamp(value, double(std::numeric_limits<qint32>::min()),
                                      double(std::numeric_limits<qint32>::max()));
    return QString::number(qint32(clamped));
}

std::optional<QString> stringValue(const std::shared_ptr<QRXRESTResponse> &response, const QString &tag)
{
    // A failed request and an answer without the tag both give nullopt, so the result alone does
    // not tell them apart. An empty string under the tag is still a value.
    if (!response)
        return std::nullopt;
    const QVariant value = response->valueForTag(tag);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void storeError(ClipharborProxy::ErrorOut error, const std::shared_ptr<QRXRESTResponse> &response)
{
    // Without a response the caller's error keeps the value it had, so a failed call does not
    // imply that an error was stored.
    if (error && response)
        *error = response->errorDictionary();
}

QString boolText(bool value)
{
    return value ? kTrue : kFalse;
}

} // namespace

ClipharborProxy::ClipharborProxy(const QString &key, const QString &secretKey, const Options &options)
{
    setApiKey(key);
    setSecretKey(secretKey);
    setCommonParameters({{QStringLiteral("apiKey"), key}});
    setSignatureName(QStringLiteral("callSignature"));
    const QVariantMap given = options.value_or(QVariantMap());
    // contains() keeps an explicit 0 apart from an absent key; just the absent key gets 10 here
    // and 1 below.
    setTimeOut(given.contains(QStringLiteral("RESTTimeOut")) ? given.value(QStringLiteral("RESTTimeOut")).toInt() : 10);
    setMaxNumberOfAttempts(given.contains(QStringLiteral("RESTNumberOfAttempts"))
                               ? given.value(QStringLiteral("RESTNumberOfAttempts")).toInt()
                               : 1);
    // The upper limit is settled before the starting size, which is capped by it: MaxChunkSize
    // 1000000 with ChunkSize 2000000 starts at 1000000, while MaxChunkSize 9000000 is itself cut
    // to 4000000.
    if (given.contains(QStringLiteral("MaxChunkSize")))
        m_maxChunkSize = std::min(given.value(QStringLiteral("MaxChunkSize")).toInt(), 4000000);
    if (given.contains(QStringLiteral("ChunkSize")))
        m_chunkSize = std::min(given.value(QStringLiteral("ChunkSize")).toInt(), m_maxChunkSize);
    // Kept for uploadMedia(), which looks up a chunkSize entry; QVariantMap keys are
    // case-sensitive, so that entry is separate from ChunkSize above.
    m_options = given;
}

std::unique_ptr<ClipharborProxy> ClipharborProxy::serverWithURL(const QString &url, const QString &key,
                                                                const QString &secretKey, const Options &options)
{
    auto proxy = std::make_unique<ClipharborProxy>(key, secretKey, options);
    proxy->setURL(url);
    return proxy;
}

QString ClipharborProxy::authCode() const
{
    // The copy is taken under the lock, so a token being replaced by another thread cannot be read
    // half written.
    QMutexLocker locker(&m_authCodeMutex);
    return m_authCode;
}

void ClipharborProxy::setAuthCode(const QString &token)
{
    QMutexLocker locker(&m_authCodeMutex);
    m_authCode = token;
}

void ClipharborProxy::setURL(const QString &url)
{
    // Moving to another URL drops the token, while setting the same URL again keeps it. The
    // comparison has to come before the base call, which takes over the new URL. Set the URL first
    // and the token second, or the token is lost.
    if (url != this->url())
        setAuthCode(QString());
    QRXRESTSignedServer::setURL(url);
}

bool ClipharborProxy::isNetworkReachable()
{
    return HTTPReachability::isReachable(HTTPReachability::networkState());
}

std::shared_ptr<QRXRESTResponse> ClipharborProxy::get(const QString &method, const QVariantMap &parameters,
                                                      const Options &options, ErrorOut error)
{
    // The error is filled before the response is handed back, so a wrapper built on this has just
    // its own tag to extract.
    const auto response = performGetCall(method, parameters, options);
    storeError(error, response);
    return response;
}

std::optional<QVariantMap> ClipharborProxy::getUserInfoFromEmail(const QString &email, const Options &options,
                                                                 ErrorOut error)
{
    const auto response = get(QStringLiteral("Clipharbor.User.GetInfo"), {{QStringLiteral("emailAddress"), email}},
                               options, error);
    if (!response)
        return std::nullopt;
    return response->dictionaryForTag(QStringLiteral("userInfo"));
}

std::optional<QString> ClipharborProxy::getDefaultMediaGroupForEmail(const QString &email, const Options &options,
                                                                     ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaGroup.GetDefault"), {{QStringLiteral("email"), email}},
                           options, error),
                       QStringLiteral("mediaGroupId"));
}

std::optional<QString> ClipharborProxy::findMediaGroupByUser(const QString &userName, const QString &title,
                                                             const Options &options, ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaGroup.FindByUserAndTitle"),
                           {{QStringLiteral("userName"), userName}, {QStringLiteral("title"), title}}, options, error),
                       QStringLiteral("mediaGroupId"));
}

std::optional<QString> ClipharborProxy::createMediaGroupWithTitle(const std::optional<QString> &title,
                                                                  const std::optional<QString> &description,
                                                                  const Options &options, ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaGroup.Create"),
                           {{QStringLiteral("title"), title.value_or(QString())},
                            {QStringLiteral("description"), description.value_or(QString())}},
                           options, error),
                       QStringLiteral("mediaGroupId"));
}

std::optional<QVariantList> ClipharborProxy::getMediaGroupInfoListAscendingByTitleForUser(
    const std::optional<QString> &userId, const Options &options, ErrorOut error)
{
    // Without a user no request is made and error stays as it was.
    if (!userId)
        return std::nullopt;
    // The sorting is asked of the server through sortOrder; the list is returned in the order
    // received.
    const auto response = get(QStringLiteral("Clipharbor.MediaGroup.GetList"),
                              {{QStringLiteral("userId"), *userId},
                               {QStringLiteral("includeBasicInfo"), kTrue},
                               {QStringLiteral("filter"), QStringLiteral("all")},
                               {QStringLiteral("sortOrder"), QStringLiteral("TitleAsc")}},
                              options, error);
    if (!response)
        return std::nullopt;
    return response->listForTag(QStringLiteral("mediaGroupInfoList"));
}

bool ClipharborProxy::setAccessTo(const QString &accessLevel, const QString &mediaGroup, const Options &options,
                                  ErrorOut error)
{
    const auto response = get(QStringLiteral("Clipharbor.MediaGroup.SetAccess"),
                              {{QStringLiteral("accessLevel"), accessLevel}, {QStringLiteral("mediaGroupId"), mediaGroup}},
                              options, error);
    // No tag is inspected here: success means that a response came and that it carries no error.
    return response && !response->error();
}

bool ClipharborProxy::addMediaSet(const QString &mediaSetId, const QString &mediaGroup, const Options &options,
                                  ErrorOut error)
{
    // Success is the exact status sentence. Another wording, a missing tag or no response all
    // compare unequal and give false, so a rewording on the server would read as a failure.
    return stringValue(get(QStringLiteral("Clipharbor.MediaGroup.AddMediaSet"),
                           {{QStringLiteral("mediaSetId"), mediaSetId}, {QStringLiteral("mediaGroupId"), mediaGroup}},
                           options, error),
                       QStringLiteral("status"))
        == QStringLiteral("media set successfully added");
}

std::optional<QString> ClipharborProxy::setCustomizationFromTemplate(const QString &templateName,
                                                                     const QString &mediaGroup, const Options &options)
{
    // No error is passed on, so nullopt is the caller's one sign of failure.
    return stringValue(get(QStringLiteral("Clipharbor.Customization.MediaGroup.SetCustomizationGuidFromTemplate"),
                           {{QStringLiteral("mediaGroupId"), mediaGroup}, {QStringLiteral("templateName"), templateName}},
                           options, nullptr),
                       QStringLiteral("linkUrl"));
}

std::optional<QString> ClipharborProxy::createMediaSetWithTitle(const std::optional<QString> &title,
                                                                const std::optional<QString> &, const Options &options,
                                                                ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.Create"),
                           {{QStringLiteral("title"), title.value_or(QString())}}, options, error),
                       QStringLiteral("mediaSetId"));
}

bool ClipharborProxy::deleteMediaSet(const QString &mediaSetId, const Options &options, ErrorOut error)
{
    const auto response =
        get(QStringLiteral("Clipharbor.MediaSet.Delete"), {{QStringLiteral("mediaSetId"), mediaSetId}}, options, error);
    return response && !response->error();
}

std::optional<QString> ClipharborProxy::getURLStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                                const Options &options, ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.GetUrl"),
                           {{QStringLiteral("mediaGroupId"), mediaGroup}, {QStringLiteral("mediaSetId"), mediaSetId}},
                           options, error),
                       QStringLiteral("url"));
}

std::optional<QString> ClipharborProxy::getDefaultMediaInMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                                  const Options &options)
{
    const auto response = get(QStringLiteral("Clipharbor.MediaSet.GetInfo"),
                              {{QStringLiteral("mediaSetId"), mediaSetId}, {QStringLiteral("mediaGroupId"), mediaGroup}},
                              options, nullptr);
    if (!response)
        return std::nullopt;
    const std::optional<QVariantMap> info = response->dictionaryForTag(QStringLiteral("mediaSetInfo"));
    if (!info || !info->contains(QStringLiteral("defaultMedia")))
        return std::nullopt;
    const QVariant media = info->value(QStringLiteral("defaultMedia"));
    // An entry that is not a string, or is empty, counts as no default media, so
    // getEmbedCodeStringForMediaSet() does not ask for the embed code of a blank id.
    if (media.typeId() != QMetaType::QString || media.toString().isEmpty())
        return std::nullopt;
    return media.toString();
}

std::optional<QString> ClipharborProxy::getEmbedCodeStringForMedia(const QString &mediaId, const QString &mediaGroup,
                                                                   const Options &options, ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.Media.GetEmbedCode"),
                           {{QStringLiteral("mediaGroupId"), mediaGroup}, {QStringLiteral("mediaId"), mediaId}}, options,
                           error),
                       QStringLiteral("embedCode"));
}

std::optional<QString> ClipharborProxy::getEmbedCodeStringForMediaSet(const QString &mediaSetId,
                                                                      const QString &mediaGroup, const Options &options,
                                                                      ErrorOut error)
{
    // This takes two requests: the set's default media, then the embed code of that media. If the
    // first yields nothing, error stays untouched, because that lookup has no error argument; the
    // second one does report.
    const std::optional<QString> media = getDefaultMediaInMediaSet(mediaSetId, mediaGroup, options);
    if (!media)
        return std::nullopt;
    return getEmbedCodeStringForMedia(*media, mediaGroup, options, error);
}

bool ClipharborProxy::setDefaultMediaOfMediaSet(const QString &mediaSetId, const QString &mediaId, QSizeF dimensions,
                                                const Options &options, ErrorOut error)
{
    // The dimensions go out as whole numbers, so 640.9 by 480.2 is sent as 640 and 480.
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia"),
                           {{QStringLiteral("mediaSetId"), mediaSetId},
                            {QStringLiteral("mediaId"), mediaId},
                            {QStringLiteral("width"), wholeNumber(dimensions.width())},
                            {QStringLiteral("height"), wholeNumber(dimensions.height())},
                            {QStringLiteral("duration"), QStringLiteral("0")}},
                           options, error),
                       QStringLiteral("update"))
        == QStringLiteral("success");
}

qint32 ClipharborProxy::setRdtData(const QByteArray &data, const QString &mediaSetId, const QString &location,
                                   const Options &options, ErrorOut error)
{
    // The bytes travel among the parameters, hence a POST. It bypasses get(), so storeError() is
    // called by hand.
    const auto response = performPostCall(QStringLiteral("Clipharbor.MediaSet.SetRdtData"),
                                          {{QStringLiteral("mediaSetId"), mediaSetId},
                                           {QStringLiteral("location"), location},
                                           {QStringLiteral("fileData"), data}},
                                          options);
    storeError(error, response);
    // With no response there is no code to return, so QRXRESTRequestFailed takes its place.
    return response ? response->errorCode() : qint32(QRXRESTRequestFailed);
}

bool ClipharborProxy::setIsCommentEnabled(bool enabled, const QString &mediaSetGuid, const Options &options,
                                          ErrorOut error)
{
    // This setter and the two after it work alike: the flag goes out as text, and the answer must
    // be the sentence that names this very flag.
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.SetIsCommentEnabled"),
                           {{QStringLiteral("mediaSetGuid"), mediaSetGuid},
                            {QStringLiteral("isCommentEnabled"), boolText(enabled)}},
                           options, error),
                       QStringLiteral("status"))
        == QStringLiteral("media set's isCommentEnabled flag successfully updated");
}

bool ClipharborProxy::setIsCommentVisible(bool visible, const QString &mediaSetGuid, const Options &options,
                                          ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.SetIsCommentVisible"),
                           {{QStringLiteral("mediaSetGuid"), mediaSetGuid},
                            {QStringLiteral("isCommentVisible"), boolText(visible)}},
                           options, error),
                       QStringLiteral("status"))
        == QStringLiteral("media set's isCommentVisible flag successfully updated");
}

bool ClipharborProxy::setIsCommentEmailNotificationEnabled(bool enabled, const QString &mediaSetGuid,
                                                           const Options &options, ErrorOut error)
{
    return stringValue(get(QStringLiteral("Clipharbor.MediaSet.SetIsCommentEmailNotificationEnabled"),
                           {{QStringLiteral("mediaSetGuid"), mediaSetGuid},
                            {QStringLiteral("isCommentEmailNotificationEnabled"), boolText(enabled)}},
                           options, error),
                       QStringLiteral("status"))
        == QStringLiteral("media set's isCommentEmailNotificationEnabled flag successfully updated");
}

std::optional<QString> ClipharborProxy::beginUploadNamed(const QString &name, qint64 size, QSizeF dimensions,
                                                         const QString &mediaSetId, const Options &options,
                                                         ErrorOut error)
{
    // fileName() drops the directories, so /tmp/a/shot.png is sent as shot.png and the local path
    // stays out of the request.
    QVariantMap parameters{{QStringLiteral("mediaSetId"), mediaSetId},
                           {QStringLiteral("fileName"), QFileInfo(name).fileName()},
                           {QStringLiteral("dataLength"), QString::number(size)}};
    // The test looks at the text to be sent, so 0.4 by 0.4 counts as no size and both entries are
    // left out. One non-zero side is enough to send both: 640 by 0 goes as 640 and 0.
    if (wholeNumber(dimensions.width()) != QLatin1String("0") || wholeNumber(dimensions.height()) != QLatin1String("0")) {
        parameters.insert(QStringLiteral("width"), wholeNumber(dimensions.width()));
        parameters.insert(QStringLiteral("height"), wholeNumber(dimensions.height()));
    }
    const auto response = performGetCall(QStringLiteral("Clipharbor.Upload.BeginUpload"), parameters, options);
    if (response)
        storeError(error, response);
    return stringValue(response, QStringLiteral("mediaId"));
}

qint32 ClipharborProxy::appendData(const QRXRESTDataPart &chunk, const QString &mediaId, qint64 offset,
                                   const Options &options, ErrorOut error)
{
    // m_uploadAborted lets uploadMedia() tell a lost network from a request that got no answer:
    // both return the same code, but the second is retried. The error argument is not written on
    // this path.
    if (!isNetworkReachable()) {
        qCWarning(lcClipharborProxy) << "No network connection: Could not append data due to lost network exception";
        m_uploadAborted = true;
        return QRXRESTRequestFailed;
    }
    // dataLength and offset describe this chunk, not the whole media: the second chunk of 4000
    // bytes goes out with length 4000 and offset 4000.
    const auto response = performPostCall(QStringLiteral("Clipharbor.Upload.AppendData"),
                                          {{QStringLiteral("mediaId"), mediaId},
                                           {QStringLiteral("dataLength"), QString::number(chunk.size())},
                                           {QStringLiteral("offset"), QString::number(offset)},
                                           {QStringLiteral("fileData"), QVariant::fromValue(chunk)}},
                                          options);
    storeError(error, response);
    return response ? response->errorCode() : qint32(QRXRESTRequestFailed);
}

qint64 ClipharborProxy::getBytesReceivedForMedia(const QString &mediaId, const Options &options, ErrorOut error)
{
    const auto response =
        get(QStringLiteral("Clipharbor.Upload.GetInfo"), {{QStringLiteral("mediaId"), mediaId}}, options, error);
    // Zero stands for a failed request and a missing map as well as for a true count of zero.
    // uploadMedia() takes the result as its next offset, so after such an answer it starts again
    // from the first byte.
    if (!response)
        return 0;
    const std::optional<QVariantMap> info = response->dictionaryForTag(QStringLiteral("uploadInfo"));
    return info ? info->value(QStringLiteral("totalReceived")).toLongLong() : 0;
}

// The chunked upload.

double ClipharborProxy::progressPercent(ProgressRange range, qint64 bytes) const
{
    const double share = m_totalUpload > 0 ? double(bytes) / double(m_totalUpload) : 0.0;
    // The first 15 points belong to the steps before the data and the last 5 to the finish. With
    // location 0 and length 100, no bytes give 15, half of them 55 and all of them 95. The length
    // has to exceed 20 for the figure to climb.
    return range.location + 15 + (range.length - 20) * share;
}

bool ClipharborProxy::updateObserverProgress(double percent, qint64 bytesSent)
{
    // False means stop. Cancellation is tested first, so it works without an observer, and an
    // observer is not called once it is set. With neither, the upload goes on.
    if (m_canceled)
        return false;
    if (!m_observer)
        return true;
    return m_observer->updateProgress(float(percent), bytesSent, m_totalUpload, m_progressId);
}

std::optional<QString> ClipharborProxy::uploadFile(const QString &mediaPath, const QStringList &supportingFiles,
                                                   const QString &title, QSizeF dimensions,
                                                   const std::optional<QString> &mediaGroup, ProgressObserver *notify,
                                                   const QVariant &progressId, ProgressRange range,
                                                   const Options &options, ErrorOut error)
{
    // Stores code 2000 and returns std::nullopt, which converts to the function's result, so a
    // check can report and leave in one statement.
    const auto unreadable = [error](const QString &path) {
        qCWarning(lcClipharborProxy).noquote() << QStringLiteral("Cannot open file %1!!!").arg(path);
        if (error)
            *error = QVariantMap{{QStringLiteral("code"), 2000}};
        return std::nullopt;
    };
    // The files are checked here and read chunk by chunk while they are sent.
    QList<QRXRESTDataPart> supporting;
    // This runs before the first request, so an unreadable file leaves nothing behind on the
    // service. The path and the size are kept, while the QFile closes at the end of each round.
    for (const QString &path : supportingFiles) {
        QFile file;
        if (QRXRegularFile::open(file, path))   // also a named pipe or a device: never blocks
            return unreadable(path);
        supporting.append(QRXRESTDataPart::fromFile(path, 0, file.size()));
    }
    QFile media;
    // open() gives a true value on failure, so size() is read only once the file is open. An empty
    // main file is reported like an unreadable one.
    if (QRXRegularFile::open(media, mediaPath) || media.size() <= 0)
        return unreadable(mediaPath);
    return uploadData(QRXRESTDataPart::fromFile(mediaPath, 0, media.size()), supporting, title, dimensions, mediaPath,
                      supportingFiles, mediaGroup, notify, progressId, range, options, error);
}

std::optional<QString> ClipharborProxy::uploadData(const QRXRESTDataPart &media, const QList<QRXRESTDataPart> &supportingData,
                                                   const QString &title, QSizeF dimensions, const QString &name,
                                                   const QStringList &supportingNames,
                                                   const std::optional<QString> &mediaGroup, ProgressObserver *notify,
                                                   const QVariant &progressId, ProgressRange range,
                                                   const Options &options, ErrorOut error)
{
    // This state lives in members because uploadMedia(), appendData() and the progress methods
    // share it. It has to be reset before the first request: an m_uploadAborted left over from an
    // earlier run would end this upload at its first chunk.
    m_uploadedSoFar = 0;
    m_uploadAborted = false;
    m_observer = notify;
    m_progressId = progressId;
    m_totalUpload = media.size();
    // Progress is measured against all parts together: with 6000 bytes of media and 2000 of
    // supporting data, the share is 0.75 when the main media is done.
    for (const QRXRESTDataPart &part : supportingData)
        m_totalUpload += part.size();
    // Given options replace this default as a whole; a map without timeOut does not get the 10
    // added.
    m_restOptions = options.value_or(QVariantMap{{QStringLiteral("timeOut"), QStringLiteral("10")}});

    const std::optional<QString> mediaSetId = createMediaSetWithTitle(title, std::nullopt, m_restOptions, error);
    if (!mediaSetId)
        return std::nullopt;
    // The result is ignored: a set that could not be added to the group is still filled and
    // returned, though error may have been written.
    if (mediaGroup)
        addMediaSet(*mediaSetId, *mediaGroup, m_restOptions, error);

    // Asks the service to delete the half-filled set. The deletion reports into a throwaway map,
    // since it could otherwise overwrite the error that led here. Progress then jumps to the end
    // of the range, and the observer's answer no longer matters.
    const auto cleanUp = [&]() -> std::optional<QString> {
        std::optional<QVariantMap> ignored;
        deleteMediaSet(*mediaSetId, m_restOptions, &ignored);
        updateObserverProgress(range.location + range.length, m_uploadedSoFar);
        return std::nullopt;
    };

    const std::optional<QString> mediaId = uploadMedia(media, name, dimensions, *mediaSetId, range, error);
    if (!mediaId)
        return cleanUp();
    // Raised once the part is complete: uploadMedia() adds its own offset to this figure, so
    // raising it earlier would count the same bytes twice.
    m_uploadedSoFar = media.size();
    bool goOn = updateObserverProgress(progressPercent(range, m_uploadedSoFar), m_uploadedSoFar);

    // A separate map keeps the response to a successful call from overwriting what error already
    // holds.
    std::optional<QVariantMap> defaultMediaError;
    if (!setDefaultMediaOfMediaSet(*mediaSetId, *mediaId, dimensions, m_restOptions, &defaultMediaError)) {
        if (defaultMediaError && error)
            *error = defaultMediaError;
        return cleanUp();
    }
    // The observer's answer from before the default-media call is acted on here. Stopping at this
    // point stores no error of its own.
    if (!goOn)
        return cleanUp();
    // Data and names are paired by index, and the loop ends with the shorter list. One failed part
    // discards the whole set, main media included. QSizeF(0, 0) makes beginUploadNamed() leave out
    // width and height.
    for (qsizetype i = 0; i < supportingData.size() && i < supportingNames.size(); ++i) {
        if (!uploadMedia(supportingData[i], supportingNames[i], QSizeF(0, 0), *mediaSetId, range, error))
            return cleanUp();
        m_uploadedSoFar += supportingData[i].size();
        if (!updateObserverProgress(progressPercent(range, m_uploadedSoFar), m_uploadedSoFar))
            return cleanUp();
    }
    // The answer is ignored because all the work is done; a stop at this point no longer undoes
    // the upload.
    updateObserverProgress(range.location + range.length, m_uploadedSoFar);
    return mediaSetId;
}

std::optional<QString> ClipharborProxy::uploadMedia(const QRXRESTDataPart &media, const QString &name, QSizeF dimensions,
                                                    const QString &mediaSetId, ProgressRange range, ErrorOut error)
{
    const qint64 length = media.size();
    // A part without bytes fails before any request and leaves error alone; uploadData() then
    // deletes the set.
    if (length == 0)
        return std::nullopt;
    std::optional<QString> mediaId;
    // A refusal here skips BeginUpload, so mediaId stays empty. The observer is still called a
    // second time below, because that call stands first in its condition.
    if (updateObserverProgress(range.location + 5, m_uploadedSoFar))
        mediaId = beginUploadNamed(name, length, dimensions, mediaSetId, m_restOptions, error);
    if (!updateObserverProgress(range.location + 10, m_uploadedSoFar) || !mediaId)
        return std::nullopt;

    qint64 chunk = m_chunkSize;
    // This entry wins over m_chunkSize from 1000 upwards; 999 is ignored, and so is text that is
    // not a number, which converts to 0.
    if (m_options.contains(QStringLiteral("chunkSize")) && m_options.value(QStringLiteral("chunkSize")).toLongLong() >= 1000)
        chunk = m_options.value(QStringLiteral("chunkSize")).toLongLong();
    qint64 offset = 0;
    int successes = 0;
    int failures = 0;
    std::optional<QVariantMap> lastError;
    const auto stopWith = [error](const std::optional<QVariantMap> &dictionary) -> std::optional<QString> {
        if (dictionary && error)
            *error = dictionary;
        return std::nullopt;
    };
    // from counts within the part, so a file part adds its own offset: with offset 100 and from
    // 4000, reading starts at 4100. A part held in memory is cut with mid() instead.
    const auto slice = [&media](qint64 from, qint64 count) {
        return media.isFile() ? QRXRESTDataPart::fromFile(media.filePath, media.offset + from, count)
                              : QRXRESTDataPart::fromBytes(media.bytes.mid(from, count));
    };

    // The offset moves past accepted bytes alone, and after a failure it takes the server's count.
    // With 10000 bytes and a chunk of 4000, the requests carry 4000, 4000 and 2000 bytes at
    // offsets 0, 4000 and 8000.
    while (offset < length) {
        const qint64 n = std::min(chunk, length - offset);
        const qint32 code = appendData(slice(offset, n), *mediaId, offset, m_restOptions, &lastError);
        // Tested before the code, because the code alone would lead to a retry.
        if (m_uploadAborted)
            return stopWith(QVariantMap{{QStringLiteral("code"), qint32(QRXRESTRequestFailed)}});
        if (code == 0) {
            offset += n;
            const bool answer = updateObserverProgress(progressPercent(range, m_uploadedSoFar + offset), m_uploadedSoFar + offset);
            // The counter is tested before it is raised, so the size doubles on the ninth success
            // in a row and counting starts again: 64000 becomes 128000, as far as m_maxChunkSize
            // allows.
            if (successes == 8) {
                chunk = std::min<qint64>(chunk * 2, m_maxChunkSize);
                successes = 0;
            } else {
                ++successes;
            }
            if (!answer)
                return std::nullopt;   // stopped (cancelled): no error
            failures = 0;
            continue;
        }
        const QVariantMap failure{{QStringLiteral("code"), code}};
        // The figures have not moved; the call is made for its answer, so that a cancel also ends
        // a run of retries. This stop does store the failing code.
        if (!updateObserverProgress(progressPercent(range, m_uploadedSoFar + offset), m_uploadedSoFar + offset))
            return stopWith(failure);
        // These codes end the upload at once, without asking for the server's count and without a
        // retry.
        if (code == 23 || code == 24 || code == 26 || code == 28 || code == QRXRESTProxyAuthenticationRequired)
            return stopWith(failure);
        QVariantMap tokenOnly;
        // The lookup gets the token alone, not m_restOptions. The token is read again after each
        // failure, so one renewed during the upload is picked up.
        if (!authCode().isEmpty())
            tokenOnly.insert(QStringLiteral("bearerToken"), authCode());
        // The failed chunk may still have arrived, so the server's count decides where to go on.
        // The null error argument keeps this lookup from replacing lastError.
        offset = getBytesReceivedForMedia(*mediaId, tokenOnly, nullptr);
        // A failure shrinks the chunk: 64000 becomes 32000 and 8000 becomes 4000. From 7999 down
        // the size is set to 4000, which raises a smaller one such as 1000.
        chunk = chunk > 7999 ? chunk / 2 : 4000;
        // The test comes before the increment, so five failures in a row are retried and the sixth
        // ends the upload. An accepted chunk sets the count back to zero.
        if (failures == 5)
            return stopWith(lastError);
        ++failures;
        successes = 0;
    }
    // The server's count can also end the loop, by reaching or passing length after a failed
    // append. Leaving the loop is therefore no proof of success: the offset has to match exactly
    // and lastError has to be empty.
    if (offset == length && !lastError)
        return mediaId;
    return stopWith(lastError);
}

} // namespace qrx
