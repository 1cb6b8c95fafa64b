/*
 * Runs a publish as one blocking sequence of service requests and turns its result into a single
 * delegate call. Service errors arrive as dictionaries, which are reduced to a numeric code and
 * looked up in a fixed table of texts. The current client, the delegate and the cancel flag are
 * shared between the worker and the thread that cancels: the first two sit behind a mutex, the
 * flag is atomic. The client has to be stored before request options are built, since the options
 * take the token from it. A cancel sets the flag, which the run looks at between steps.
 */
#include "ClipharborOMatic.h"

#include "CHClientIdentifiers.h"
#include "ClipharborBuildSettings.h"
#include "ClipharborOMaticDelegateProtocol.h"
#include "ClipharborStrings.h"
#include "ProgressObserver.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QThreadPool>

namespace qrx {

using clipharbor::ClipharborBuildSettings;

namespace {

constexpr int kPipelineTimeOut = 60;

// A function-local static is built on first use, in a thread-safe way, so the mutex exists even if
// another static initializer asks for the address early. Hold it for every access to
// baseAddress().
QMutex &baseAddressMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QString> &baseAddress()
{
    static std::optional<QString> address;
    return address;
}

QString computedBaseAddress()
{
    // Sources in rising priority: the production host, the framework's base URL, then the cloud
    // environment. With a base URL set and the environment "stage", the staging host wins; an
    // environment other than "dev" or "stage" leaves the address as it is.
    QString address = ClipharborBuildSettings::frameworkInfoAPIBaseURL().value_or(ClipharborBuildSettings::productionAPIHost());
    const QString environment = QRXCloudServices::environmentIdentifier();
    if (environment == QLatin1String("dev"))
        address = ClipharborBuildSettings::developmentAPIHost();
    else if (environment == QLatin1String("stage"))
        address = ClipharborBuildSettings::stagingAPIHost();
    return address;
}

const QString kCode = QStringLiteral("code");

} // namespace

std::shared_ptr<ClipharborOMatic> ClipharborOMatic::clipharborOMatic()
{
    return std::make_shared<ClipharborOMatic>();
}

QString ClipharborOMatic::clipharborProxyUrl()
{
    QMutexLocker locker(&baseAddressMutex());
    if (!baseAddress())
        baseAddress() = computedBaseAddress();
    return *baseAddress();
}

void ClipharborOMatic::setClipHarborProxyUrl(const std::optional<QString> &url)
{
    QMutexLocker locker(&baseAddressMutex());
    // None empties the cache, so the next clipharborProxyUrl() computes the address again and
    // picks up a changed cloud environment.
    baseAddress() = url;
}

std::unique_ptr<ClipharborProxy> ClipharborOMatic::clipharborProxyNoAuthSet()
{
    QString apiKey;
    QString signingKey;
    CHClientIdentifiers::errorCodeOfError(apiKey, signingKey);
    const QString endpoint = QRXUserDefaults::standardUserDefaults().stringForKey(QLatin1String(clipharbor::kAPIEndpointKey));
    // The user default replaces the whole endpoint, path included, while a host H gets the path
    // added and becomes H/v2/rest.ashx.
    return ClipharborProxy::serverWithURL(endpoint.isEmpty() ? clipharborProxyUrl() + QStringLiteral("/v2/rest.ashx") : endpoint,
                                          apiKey, signingKey, std::nullopt);
}

std::shared_ptr<ClipharborProxy> ClipharborOMatic::clipharborProxyWithAuthCode(const std::optional<QString> &authCode) const
{
    std::shared_ptr<ClipharborProxy> client = clipharborProxyNoAuthSet();
    if (authCode)
        client->setAuthCode(*authCode);
    return client;
}

QVariantMap ClipharborOMatic::restOptionsDictionaryWithTimeOut(int seconds) const
{
    QVariantMap options{{QStringLiteral("timeOut"), seconds}};
    // One snapshot of the client serves both the test and the read, because setProxy() on another
    // thread may swap it between two calls. Without a stored client or token the map holds the
    // timeout alone.
    const auto current = proxy();
    if (current && !current->authCode().isEmpty())
        options.insert(QStringLiteral("bearerToken"), current->authCode());
    return options;
}

bool ClipharborOMatic::isAllowedCharacter(QChar unit)
{
    // The category test lets accented letters such as "é" through, but not letters without case,
    // such as Chinese ones (Letter_Other). A character outside the BMP arrives as two surrogate
    // units, neither of which is allowed.
    switch (unit.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Lowercase:
        return true;
    default:
        return QStringView(u"()-.,$!'_0123456789 ").contains(unit);
    }
}

bool ClipharborOMatic::validFilename(const QString &name)
{
    // An empty name passes, since all_of holds for an empty range.
    return std::all_of(name.cbegin(), name.cend(), isAllowedCharacter);
}

QString ClipharborOMatic::validateAndCorrectFilename(const std::optional<QString> &title)
{
    // Only a missing title becomes "Untitled"; an empty one stays empty. Replacement goes unit for
    // unit, so the length is kept: "a/b: 1" becomes "a_b_ 1", and an emoji made of one surrogate
    // pair becomes two underscores.
    QString corrected = title.value_or(clipharbor::tr("Untitled"));
    for (QChar &unit : corrected) {
        if (!isAllowedCharacter(unit))
            unit = QLatin1Char('_');
    }
    return corrected;
}

QRXError ClipharborOMatic::errorForErrorCode(qint64 code)
{
    using clipharbor::tr;
    QString title;
    QString reason;
    switch (code) {
    case 2:
        title = tr("Unable to communicate with Clipharbor.");
        reason = tr("The current version of the application is unable to communicate with Clipharbor.");
        break;
    case 26:
        title = tr("Storage Limit Reached.");
        reason = tr("You have reached your storage limit on Clipharbor, try deleting some stuff to free up space.");
        break;
    case 28:
        title = tr("Account Expired.");
        reason = tr("Your Clipharbor account has expired.");
        break;
    case 53:
        title = tr("Unable to connect to Clipharbor.");
        reason = tr("Clipharbor is temporarily unavailable. Try again later.");
        break;
    case 2000:
        title = tr("File cannot be opened.");
        reason = tr("Unable to share your capture.  Local file cannot be opened.");
        break;
    case 30001:
        title = tr("Unable to connect to Clipharbor.");
        reason = tr("Verify you are connected to the Internet and try again.");
        break;
    case 30003:
        title = tr("HTTP Proxy Requires Authentication.");
        reason = tr("Your capture cannot be shared until you log in to your HTTP proxy.");
        break;
    // Codes outside the table, 0 included, share this text, but the error still carries the
    // original code.
    default:
        title = tr("Error");
        reason = tr("An error occurred while uploading to Clipharbor.");
        break;
    }
    QVariantMap userInfo{{QLatin1String(QRXLocalizedDescriptionKey), title},
                         {QLatin1String(QRXLocalizedFailureReasonKey), reason}};
    if (code == 26)
        userInfo.insert(QStringLiteral("redirect"), QStringLiteral("clipharborlimit"));
    return QRXError(QString::fromLatin1(clipharbor::kFrameworkErrorDomain), code, userInfo);
}

QRXError ClipharborOMatic::logInError()
{
    return QRXError::withDescription(
        QString::fromLatin1(clipharbor::kFrameworkErrorDomain), -1, clipharbor::tr("Clipharbor log in failed"),
        clipharbor::tr("Failed to log in to Clipharbor. Retry or return to button setup and try to log in again."));
}

std::optional<QRXError> ClipharborOMatic::errorFromClipharborErrorDictionary(const std::optional<QVariantMap> &dictionary)
{
    if (!dictionary)
        return std::nullopt;
    QVariantMap userInfo;
    if (dictionary->contains(QStringLiteral("msg")))
        userInfo.insert(QLatin1String(QRXLocalizedDescriptionKey), dictionary->value(QStringLiteral("msg")));
    // A missing or non-numeric code gives 0, because toLongLong() returns 0 when it cannot
    // convert; the result is still an error, unlike for a missing dictionary.
    return QRXError(QString::fromLatin1(clipharbor::kFrameworkErrorDomain), dictionary->value(kCode).toLongLong(), userInfo);
}

void ClipharborOMatic::setDelegate(std::weak_ptr<ClipharborOMaticDelegateProtocol> delegate)
{
    QMutexLocker locker(&m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<ClipharborOMaticDelegateProtocol> ClipharborOMatic::delegate() const
{
    QMutexLocker locker(&m_mutex);
    // The lock yields an owning pointer, so the delegate outlives the callback made through it.
    // The mutex is free again by then, so the callback may use this object's locking accessors.
    return m_delegate.lock();
}

std::shared_ptr<ClipharborProxy> ClipharborOMatic::proxy() const
{
    QMutexLocker locker(&m_mutex);
    return m_proxy;
}

void ClipharborOMatic::setProxy(std::shared_ptr<ClipharborProxy> proxy)
{
    QMutexLocker locker(&m_mutex);
    m_proxy = std::move(proxy);
}

void ClipharborOMatic::failWithError(const std::optional<QRXError> &error)
{
    if (const auto receiver = delegate())
        receiver->uploadFailedWithError(error);
}

void ClipharborOMatic::failWithClipharborErrorDictionary(const std::optional<QVariantMap> &dictionary)
{
    const std::optional<QRXError> error = errorFromClipharborErrorDictionary(dictionary);
    // Only the code survives: the service's own "msg" is dropped in favour of the table's text. No
    // dictionary gives code 0 and with it the general message, while code 26 gives the storage
    // limit text and its redirect.
    failWithError(errorForErrorCode(error ? error->code() : 0));
}

void ClipharborOMatic::reportCancelled()
{
    if (const auto receiver = delegate())
        receiver->uploadCancelled();
    // Cleared after the report so that the same object can publish again; a flag left set would
    // end the next run at its first check.
    m_cancelled = false;
}

bool ClipharborOMatic::endIfCancelled(ClipharborProxy &client, const std::optional<QString> &mediaSetId)
{
    if (!m_cancelled)
        return false;
    // A missing or empty id leaves nothing to remove. The deletion's error is discarded, since the
    // run's outcome is the cancellation either way.
    if (mediaSetId && !mediaSetId->isEmpty()) {
        std::optional<QVariantMap> ignored;
        client.deleteMediaSet(*mediaSetId, restOptionsDictionaryWithTimeOut(kPipelineTimeOut), &ignored);
    }
    reportCancelled();
    return true;
}

void ClipharborOMatic::cancelUpload()
{
    m_cancelled = true;
    if (const auto current = proxy())
        current->cancel();
}

void ClipharborOMatic::uploadMediaAsynchronously(const ClipharborOMaticFileProperties &properties,
                                                 const std::optional<QString> &authCode,
                                                 const std::optional<QString> &folderName,
                                                 const QStringList &supportingFiles,
                                                 const std::optional<QString> &xmlString,
                                                 std::weak_ptr<ProgressObserver> observer, const QVariant &contextInfo,
                                                 const std::optional<QString> &userEmail)
{
    Job job{properties, authCode, folderName, supportingFiles, xmlString, std::move(observer), contextInfo, userEmail};
    // The task holds the object weakly while it waits in the queue; lock() then keeps it alive
    // until uploadData() returns. For an object not owned by a shared_ptr, weak_from_this() is
    // empty and the run would do nothing, so create objects through clipharborOMatic().
    const std::weak_ptr<ClipharborOMatic> weakSelf = weak_from_this();
    QThreadPool::globalInstance()->start([weakSelf, job = std::move(job)] {
        if (const auto self = weakSelf.lock())
            self->uploadData(job);
    });
}

std::optional<QString> ClipharborOMatic::userNameFromEmail(const std::optional<QString> &email, std::optional<QRXError> &error)
{
    // Needs a client stored by setProxy() beforehand. A filled dictionary is the failure signal
    // and is checked before the answer. An answer without "userName" returns none and leaves the
    // error unset, so callers must test both results.
    std::optional<QVariantMap> dictionary;
    const auto info = proxy()->getUserInfoFromEmail(email.value_or(QString()), restOptionsDictionaryWithTimeOut(kPipelineTimeOut),
                                                    &dictionary);
    if (dictionary) {
        error = errorForErrorCode(dictionary->value(kCode).toLongLong());
        return std::nullopt;
    }
    if (!info || !info->contains(QStringLiteral("userName")))
        return std::nullopt;
    return info->value(QStringLiteral("userName")).toString();
}

std::optional<QString> ClipharborOMatic::userIdFromEmail(const QString &email, std::optional<QRXError> &error)
{
    std::optional<QVariantMap> dictionary;
    const auto info = proxy()->getUserInfoFromEmail(email, restOptionsDictionaryWithTimeOut(kPipelineTimeOut), &dictionary);
    if (dictionary) {
        error = errorForErrorCode(dictionary->value(kCode).toLongLong());
        return std::nullopt;
    }
    if (!info || !info->contains(QStringLiteral("userId")))
        return std::nullopt;
    return info->value(QStringLiteral("userId")).toString();
}

void ClipharborOMatic::uploadData(const Job &job)
{
    // A cancel may come at any moment, also before this run has made its client: the run then
    // ends with the cancellation, and sends nothing more.
    if (m_cancelled) {
        reportCancelled();
        return;
    }
    if (!job.authCode) {
        failWithError(logInError());
        return;
    }
    const std::shared_ptr<ClipharborProxy> client = clipharborProxyWithAuthCode(job.authCode);
    setProxy(client);
    // cancelUpload() sets the flag before it reads the client: either it reached this one, or the
    // flag is seen here.
    if (m_cancelled)
        client->cancel();
    // Built after setProxy(), because the token is read from the stored client; built earlier, the
    // options would lack it or carry that of a previous client.
    const QVariantMap options = restOptionsDictionaryWithTimeOut(kPipelineTimeOut);
    // The observer is held for the whole run.
    const std::shared_ptr<ProgressObserver> observer = job.responder.lock();

    std::optional<QRXError> lookUpError;
    const std::optional<QString> userName = userNameFromEmail(job.userEmail, lookUpError);
    // Asked before the error is looked at, so a look-up that a cancel broke off ends as cancelled
    // and not as failed.
    if (endIfCancelled(*client, std::nullopt))
        return;
    // The error may be none here, when the service answered without a user name; the delegate then
    // gets a failure without an error.
    if (lookUpError || !userName) {
        failWithError(lookUpError);
        return;
    }
    if (!job.folderName) {
        failWithClipharborErrorDictionary(std::nullopt);
        return;
    }

    std::optional<QVariantMap> e;
    std::optional<QString> folder = client->findMediaGroupByUser(*userName, *job.folderName, options, &e);
    if (!folder) {
        folder = client->createMediaGroupWithTitle(*job.folderName, clipharbor::tr("Place for sharing"), options, &e);
        if (e || !folder) {
            failWithClipharborErrorDictionary(e);
            return;
        }
        // Done just for a new folder; one that was found keeps its settings. An access error ends
        // the run before the file is sent. The template call takes no error output, so its failure
        // does not stop the run.
        client->setAccessTo(QStringLiteral("Hidden"), *folder, options, &e);
        client->setCustomizationFromTemplate(CHClientIdentifiers::templateName(), *folder, options);
        if (e) {
            failWithClipharborErrorDictionary(e);
            return;
        }
    }

    if (endIfCancelled(*client, std::nullopt))
        return;

    const QString title = validateAndCorrectFilename(job.mediaProperties.title);
    // Clears whatever the folder steps left behind, so that e speaks for the upload alone when it
    // is tested below.
    e.reset();
    const std::optional<QString> mediaSetId =
        client->uploadFile(job.mediaProperties.mediaURL.toLocalFile(), job.supportingFiles, title, job.mediaProperties.size,
                           folder, observer.get(), job.contextInfo, {0, 100}, options, &e);
    // A cancelled upload ends as cancelled, also when the append it stopped after had failed, and
    // a set that was completed meanwhile is removed again.
    if (endIfCancelled(*client, mediaSetId))
        return;
    // With a cancel ruled out above, an abort is treated as a lost connection: code 30001 selects
    // the text that asks to verify the Internet connection.
    if (client->uploadAborted()) {
        failWithClipharborErrorDictionary(QVariantMap{{kCode, 30001}});
        return;
    }
    if (e) {
        failWithClipharborErrorDictionary(e);
        return;
    }
    if (!mediaSetId) {
        failWithError(std::nullopt);
        return;
    }
    if (!mediaSetId->isEmpty()) {
        // These three pass nullptr for the error: the file is already uploaded, and a failed
        // option does not turn the share into a failure.
        client->setIsCommentEnabled(job.mediaProperties.comments, *mediaSetId, options, nullptr);
        client->setIsCommentVisible(job.mediaProperties.comments, *mediaSetId, options, nullptr);
        client->setIsCommentEmailNotificationEnabled(job.mediaProperties.commentEmailNotification, *mediaSetId, options,
                                                     nullptr);
    }
    if (job.xmlString)
        client->setRdtData(job.xmlString->toUtf8(), *mediaSetId, QStringLiteral("/rdtData/general/controller"), options, &e);
    // The last point where a cancel takes effect: the finished media set is deleted. An error from
    // setRdtData() is tested afterwards, so a cancel takes precedence over it.
    if (endIfCancelled(*client, mediaSetId))
        return;
    if (e) {
        failWithClipharborErrorDictionary(e);
        return;
    }
    if (const auto receiver = delegate()) {
        receiver->uploadSucceededWithUploadInfo({{QLatin1String(kClipharborOMatic_UploadInfo_MediaSetId), *mediaSetId},
                                                 {QLatin1String(kClipharborOMatic_UploadInfo_FolderId), *folder}});
    }
}

std::optional<QString> ClipharborOMatic::getURLStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                                 const QString &authCode, ClipharborProxy::ErrorOut error)
{
    const auto client = clipharborProxyWithAuthCode(authCode);
    return client->getURLStringForMediaSet(mediaSetId, mediaGroup, restOptionsDictionaryWithTimeOut(kPipelineTimeOut), error);
}

std::optional<QString> ClipharborOMatic::getEmbedCodeStringForMediaSet(const QString &mediaSetId, const QString &mediaGroup,
                                                                       const QString &authCode, ClipharborProxy::ErrorOut error)
{
    const auto client = clipharborProxyWithAuthCode(authCode);
    return client->getEmbedCodeStringForMediaSet(mediaSetId, mediaGroup, restOptionsDictionaryWithTimeOut(kPipelineTimeOut),
                                                 error);
}

std::optional<QVariantList> ClipharborOMatic::getFolderListForProfile(const QString &authCode, const QString &userEmailAddress,
                                                                      ClipharborProxy::ErrorOut error)
{
    // The client is stored first because userIdFromEmail() and the options both read it through
    // proxy(). It replaces the client of an earlier run or request.
    setProxy(clipharborProxyWithAuthCode(authCode));
    std::optional<QRXError> dropped;
    const std::optional<QString> userId = userIdFromEmail(userEmailAddress, dropped);
    if (!userId)
        return std::nullopt;
    return proxy()->getMediaGroupInfoListAscendingByTitleForUser(userId, restOptionsDictionaryWithTimeOut(kPipelineTimeOut),
                                                                 error);
}

std::optional<QString> ClipharborOMatic::getDefaultMediaGroupForProfile(const QString &authCode,
                                                                        const QString &userEmailAddress,
                                                                        ClipharborProxy::ErrorOut error)
{
    // Stored, not just used locally, so that the options built below carry this token.
    setProxy(clipharborProxyWithAuthCode(authCode));
    return proxy()->getDefaultMediaGroupForEmail(userEmailAddress, restOptionsDictionaryWithTimeOut(kPipelineTimeOut), error);
}

} // namespace qrx
