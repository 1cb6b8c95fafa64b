/*
 * Carries one capture from the sign-in check through the upload to the clipboard. The entry point
 * stores the delegates and profile, then begin() branches on the account state; a successful
 * sign-in leads back into begin(). The account's token is written into the profile, from where the
 * upload and the later link request read it. prepareAndStartUpload() hands the file to the upload
 * object, whose callbacks return here. Failure, cancellation and success all pass through
 * claimOutcome(), so the first one wins, while m_lock orders a cancel against the upload's start.
 * The handler must be owned by a shared_ptr, because its callbacks rely on weak_from_this() and
 * shared_from_this().
 */
#include "ClipharborShareHandler.h"

#include "ClipharborOMatic.h"
#include "ClipharborProfile.h"
#include "ClipharborStrings.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingUserInfo.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLocale>

namespace qrx {

QRX_DEFINE_CLASS(ClipharborShareHandler)

namespace {

constexpr quint64 kDefaultSizeLimit = 2000000000ULL;

// Errors built here share one domain and the code -1, so only their texts tell them apart.
QRXError shareError(const QString &description, const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(clipharbor::kShareErrorDomain), -1, description, reason);
}

} // namespace

// The upload object is obtained here and never replaced, so cancelShare() can use it even before a
// share has begun.
ClipharborShareHandler::ClipharborShareHandler()
    : m_omatic(ClipharborOMatic::clipharborOMatic())
{
}

ClipharborShareHandler::~ClipharborShareHandler() = default;

void ClipharborShareHandler::shareCapture(const QRXCaptureInfoPtr &, const QRXProgressDelegatePtr &, const QRXProfilePtr &)
{
}

void ClipharborShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                          const QRXProgressDelegatePtr &progressDelegate,
                                                          const QRXAuthDelegatePtr &authDelegate,
                                                          const QRXProfilePtr &profile)
{
    m_captureInfo = capture;
    m_delegate = progressDelegate;
    m_authDelegate = authDelegate;
    m_profile = profile;
    // The cast gives null for a profile of another type, which the check below turns into a
    // failure without error details.
    m_clipharborProfile = std::dynamic_pointer_cast<ClipharborProfile>(profile);
    m_omatic->setDelegate(weak_from_this());
    if (!m_captureInfo || !m_clipharborProfile) {
        reportFailure(std::nullopt);
        return;
    }
    begin();
}

// Picks the next step from the profile's state, and runs again after a sign-in. The offline test
// is reached only when nobody is logged in; a logged-in profile goes on to the account or to the
// question about missing scopes.
void ClipharborShareHandler::begin()
{
    // The callbacks hold the handler weakly, so a pending one does not keep it alive; if it is
    // gone by then, the callback returns without reporting.
    const std::weak_ptr<ClipharborShareHandler> weakSelf = weak_from_this();
    if (m_clipharborProfile->loggedIn() && m_clipharborProfile->authorizedForAllScopes()) {
        userInfoForActiveAccountWithCompletion([weakSelf](std::shared_ptr<QRXSharingUserInfo> userInfo) {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            // A null user info means there is no active account, and an empty token means
            // authentication gave none; both end the share here, before the profile is changed.
            if (!userInfo || userInfo->accessToken().isEmpty()) {
                self->reportFailure(std::nullopt);
                return;
            }
            self->m_clipharborProfile->setAuthCode(userInfo->accessToken());
            self->m_clipharborProfile->setUserEmailAddress(userInfo->emailAddress());
            self->m_clipharborProfile->setUserName(userInfo->userName());
            self->prepareAndStartUpload();
        });
    } else if (m_clipharborProfile->loggedIn()) {
        // Logged in, but without all scopes: the question is put from the main queue. Agreeing
        // leads to a new sign-in, declining counts as a cancellation and not as a failure.
        QRXMainQueue::async([weakSelf] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            if (self->m_clipharborProfile->notifyOfClipharborRequiredReAuthSignoutOnAccept())
                self->promptUserToAuthenticate();
            else
                self->reportCancelled();
        });
    } else if (m_clipharborProfile->isOffline()) {
        reportFailure(QRXError::withDescription(QString::fromLatin1(QRXCocoaErrorDomain), 0,
                                                clipharbor::tr("Unable to share to Clipharbor"),
                                                clipharbor::tr("Verify you are connected to the Internet and try again.")));
    } else {
        promptUserToAuthenticate();
    }
}

void ClipharborShareHandler::promptUserToAuthenticate()
{
    if (!m_authDelegate) {
        reportFailure(ClipharborOMatic::logInError());
        return;
    }
    const std::weak_ptr<ClipharborShareHandler> weakSelf = weak_from_this();
    m_authDelegate->authenticationRequiredForProfile(m_profile, [weakSelf](std::optional<QVariantMap>, std::optional<QRXError> error) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // No error means signed in, and begin() then reads the profile's state afresh instead of
        // relying on the returned dictionary. Code -3 is treated as the user's cancellation, so
        // the authentication delegate gets no failure call for it.
        if (!error) {
            self->begin();
            self->m_authDelegate->authenticationSucceededForProfileDict(self->m_clipharborProfile->serializeToDictionary());
        } else if (error->code() == -3) {
            self->reportCancelled();
        } else {
            self->m_authDelegate->authenticationFailedForProfile(self->m_profile, *error);
            self->reportFailure(error);
        }
    });
}

void ClipharborShareHandler::userInfoForActiveAccountWithCompletion(
    std::function<void(std::shared_ptr<QRXSharingUserInfo>)> completion)
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    if (!account) {
        completion(nullptr);
        return;
    }
    const std::weak_ptr<QRXAccount> weakAccount = account;
    // The block keeps only a weak reference to the account. Should the account be gone when it
    // runs, the token is still delivered, but user name and email address stay unset.
    account->dispatchAuthenticatedBlock([weakAccount, completion = std::move(completion)](QRXAuthenticationPtr authentication) {
        auto userInfo = std::make_shared<QRXSharingUserInfo>();
        if (authentication)
            userInfo->setAccessToken(authentication->accessToken());
        if (const auto current = weakAccount.lock()) {
            userInfo->setUserName(current->userName());
            userInfo->setEmailAddress(current->emailAddress());
        }
        completion(userInfo);
    });
}

void ClipharborShareHandler::prepareAndStartUpload()
{
    const QUrl fileURL = m_captureInfo->fileURL();
    const QString path = fileURL.toLocalFile();
    QFile image;
    QSize imageSize;
    // A false result means the file opened. A file that the image reader cannot read, such as a
    // video, leaves the size invalid, and it is then passed on as 0 x 0.
    if (!QRXRegularFile::open(image, path)) {   // by its descriptor: the name may not be UTF-8
        QImageReader reader(&image);
        imageSize = reader.canRead() ? reader.size() : QSize();
        image.close();
    }
    const QSizeF size = imageSize.isValid() ? QSizeF(imageSize) : QSizeF(0, 0);

    const QString extension = QRXFileName::displayName(QFileInfo(path).suffix());
    std::optional<QString> title;
    // The title gets the file's own extension: "Demo" for a file ending in .mp4 becomes
    // "Demo.mp4". A null title stays unset and is checked below as an empty string.
    if (!m_captureInfo->title().isNull())
        title = m_captureInfo->title() + QLatin1Char('.') + extension;

    QUrl uploadURL = fileURL;
    if (!ClipharborOMatic::validFilename(title.value_or(QString()))) {
        // A copy under a date name is uploaded; the capture itself stays where the host keeps it.
        // The copy lives in a private folder of this share (never a guessable name in the shared
        // temporary folder), which goes when the handler does.
        const QString name = currentDateString() + QLatin1Char('.') + extension;
        m_copyFolder = std::make_unique<QTemporaryDir>();
        const QString destination = m_copyFolder->isValid() ? m_copyFolder->filePath(name) : QString();
        // An unusable temporary folder leaves the destination empty, which skips the copy and ends
        // in the same report as a failed copy.
        if (destination.isEmpty()
            || QRXFileManager::copyItem(path, destination, QRXFileManager::CopyMode::FailIfExists)) {
            reportFailure(shareError(clipharbor::tr("Invalid characters"),
                                     clipharbor::tr("Valid characters include _ ( ) - . , $ ! ' a-Z 0-9 (space). Titles "
                                                    "cannot end with a period, contain accents, or contain foreign "
                                                    "language characters.")));
            return;
        }
        uploadURL = QUrl::fromLocalFile(destination);
        title = name;
    }

    const ClipharborOMaticFileProperties properties = ClipharborOMaticFileProperties::filePropertiesWithTitle(
        title, size, uploadURL, m_clipharborProfile->allowCommenting(), m_clipharborProfile->emailCommentingNotifications());

    if (!m_clipharborProfile->authCode()) {
        reportCancelled();
        return;
    }
    // Checks the file that will really be uploaded, which may be the renamed copy.
    if (!isVideoLengthValidForURL(uploadURL)) {
        reportFailure(shareError(clipharbor::tr("Unable to share to Clipharbor"), clipharbor::tr("The video size exceeds the limit.")));
        return;
    }
    // The cancel check and the start form one step under the lock. A cancel therefore either comes
    // first and prevents the upload, or finds m_uploadStarted set and leaves the outcome to the
    // upload.
    QMutexLocker locker(&m_lock);
    if (m_cancelRequested) {
        reportCancelled();
        return;
    }
    m_uploadStarted = true;
    m_omatic->uploadMediaAsynchronously(properties, m_clipharborProfile->authCode(), m_clipharborProfile->destinationFolder(),
                                        {}, std::nullopt, weak_from_this(), {}, m_clipharborProfile->userEmailAddress());
}

// The pattern has no colons or spaces, so the text can serve as a file name; 21:05:07 ends it as
// "21-05-07".
QString ClipharborShareHandler::currentDateString()
{
    const QStringList languages = QLocale::system().uiLanguages();
    const QLocale locale = languages.isEmpty() ? QLocale::system() : QLocale(languages.first());
    return locale.toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

bool ClipharborShareHandler::isVideoLengthValidForURL(const QUrl &fileURL)
{
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    const QString key = QLatin1String(clipharbor::kUploadOverrideKey);
    const quint64 limit = defaults.containsKey(key) ? defaults.objectForKey(key).toULongLong() : kDefaultSizeLimit;
    const std::optional<QRXFileName::Status> file = QRXFileName::status(fileURL.toLocalFile());
    if (!file || !file->isRegular)
        return false;
    // A negative size is raised to 0 before the unsigned conversion, which would otherwise make it
    // huge. The comparison is strict: with the default limit 1,999,999,999 bytes pass and
    // 2,000,000,000 do not, and an override of 0 refuses every file.
    return quint64(std::max<qint64>(0, file->size)) < limit;
}

bool ClipharborShareHandler::updateProgress(float percent, qint64 bytesSent, qint64 totalSize, const QVariant &)
{
    // Percent becomes a fraction, so 45 is passed on as 0.45. Progress arriving after the outcome
    // is dropped.
    if (m_delegate && !m_reported)
        m_delegate->shareUpdateProgress(percent / 100.0f, m_profile, m_captureInfo, bytesSent, totalSize);
    // Progress never stops the upload from here; cancelling goes through cancelShare().
    return true;
}

// The upload alone does not complete the share: the link or embed code must still be fetched, and
// failing that the share fails with the service's error dictionary, or an empty one.
void ClipharborShareHandler::uploadSucceededWithUploadInfo(const QVariantMap &info)
{
    const QString mediaSetId = info.value(QLatin1String(kClipharborOMatic_UploadInfo_MediaSetId)).toString();
    const QString folderId = info.value(QLatin1String(kClipharborOMatic_UploadInfo_FolderId)).toString();
    const QString token = m_clipharborProfile->authCode().value_or(QString());
    std::optional<QVariantMap> serviceError;
    std::optional<QString> text;
    QString message;
    if (m_clipharborProfile->pasteType() == ClipharborProfile::PasteEmbedCode) {
        text = m_omatic->getEmbedCodeStringForMediaSet(mediaSetId, folderId, token, &serviceError);
        message = clipharbor::tr("The embed code for your capture is ready to be pasted");
    } else {
        text = m_omatic->getURLStringForMediaSet(mediaSetId, folderId, token, &serviceError);
        message = clipharbor::tr("The link to your capture is ready to be pasted");
    }
    if (!text) {
        reportFailure(QRXError(QString::fromLatin1(clipharbor::kPluginErrorDomain), 42, serviceError.value_or(QVariantMap())));
        return;
    }
    // Claimed before the clipboard is touched, so a share that already has an outcome does not
    // overwrite its content.
    if (!claimOutcome())
        return;
    // A strong reference this time: the outcome is claimed, so the handler must live until the
    // main queue has delivered it.
    const auto self = shared_from_this();
    QRXMainQueue::async([self, text = *text, message] {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        const QUrl url(text, QUrl::StrictMode);
        // Text that is not strictly a URL, or has no scheme, such as "a/b", gives the capture an
        // empty URL; the clipboard still receives the text.
        self->m_captureInfo->setUploadURL(url.isValid() && !url.scheme().isEmpty() ? url : QUrl());
        if (self->m_delegate)
            self->m_delegate->shareCompletedSuccessfullyForProfile(self->m_profile, self->m_captureInfo, QRXAttributedString(message));
    });
}

void ClipharborShareHandler::uploadFailedWithError(const std::optional<QRXError> &error)
{
    reportFailure(error);
}

void ClipharborShareHandler::uploadCancelled()
{
    reportCancelled();
}

void ClipharborShareHandler::cancelShare()
{
    // The lock is recursive, so a delegate that calls cancelShare() again while being told of the
    // cancellation, on the same thread, does not deadlock.
    QMutexLocker locker(&m_lock);
    m_cancelRequested = true;
    // A running upload reports its own end; before it starts (sign-in, account, checks) the share
    // ends here, and no upload is started after.
    m_omatic->cancelUpload();
    // Without a delegate the share has not arrived yet. The outcome stays unclaimed, and the
    // remembered request makes prepareAndStartUpload() report the cancellation later.
    if (!m_uploadStarted && m_delegate)
        reportCancelled();
}

// The atomic exchange returns the previous value, so exactly one caller gets true, even when a
// cancel and the upload's end meet on different threads. The flag is never reset, so a handler
// serves one share.
bool ClipharborShareHandler::claimOutcome()
{
    return !m_reported.exchange(true);
}

void ClipharborShareHandler::reportFailure(const std::optional<QRXError> &error)
{
    // The claim comes first, so the outcome is used up even when there is no delegate to tell.
    if (claimOutcome() && m_delegate)
        m_delegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

void ClipharborShareHandler::reportCancelled()
{
    if (claimOutcome() && m_delegate)
        m_delegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

} // namespace qrx
