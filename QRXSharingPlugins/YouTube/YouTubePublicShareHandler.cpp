/*
 * Drives one share from sign-in to finished upload. shareCapture stores the capture, profile and
 * delegates, chooses the authorization and goes on in a later turn of the main queue: an account
 * that can authorize goes straight to the upload notice, otherwise the auth delegate signs in and
 * the channel is checked first. Notice, options window and upload follow, one step starting the
 * next from its answer. The steps share m_reported, tested when a wait ends, and claimOutcome lets
 * a single success, failure or cancellation reach the progress delegate. The shared service must
 * hold the authorizer before the upload starts, which reads it there.
 */
#include "YouTubePublicShareHandler.h"

#include "YouTubeChannelStatusQuery.h"
#include "YouTubeProfile.h"
#include "YouTubeServiceAPI.h"
#include "YouTubeShareWindowController.h"
#include "YouTubeStrings.h"

#include <QRXSharing/Google/GoogleAlert.h>
#include <QRXSharing/Google/GoogleOAuthClient.h>
#include <QRXSharing/Google/GoogleSettings.h>
#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

#include <atomic>

namespace qrx {

QRX_DEFINE_CLASS(YouTubePublicShareHandler)

namespace {

// Read when an upload starts its watch, so a change does not touch a timer that is already
// running.
std::atomic<int> g_startTimeoutMs{YouTubePublicShareHandler::startTimeoutMs};

// The session address of a resumable upload must lie on the service's own host: the video and the
// access token go there.
bool isServiceAddress(const QUrl &url)
{
    return GoogleRESTClient::isSessionAddress(url, GoogleSettings::youTubeBaseURL());
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares QTimer and
// YouTubeShareWindowController, and the unique_ptr members need the complete types.
YouTubePublicShareHandler::YouTubePublicShareHandler() = default;

YouTubePublicShareHandler::~YouTubePublicShareHandler()
{
    // A request still running is stopped with its handler. The request callbacks hold weak
    // pointers, so one that arrives late finds no handler and does nothing.
    if (m_uploadFileTicket)
        m_uploadFileTicket->cancel();
}

void YouTubePublicShareHandler::setStartTimeoutForTesting(int milliseconds)
{
    g_startTimeoutMs = milliseconds;
}

QString YouTubePublicShareHandler::localizedNonLinkedYouTubeErrorTitle()
{
    return youtube::tr("Your Google Account is not linked with a YouTube channel.");
}

QString YouTubePublicShareHandler::localizedNonLinkedYouTubeErrorMessage()
{
    return youtube::tr("You need to create a YouTube channel before you can upload videos.");
}

QString YouTubePublicShareHandler::privacyStatusForAccess(const std::optional<qint64> &shareAccess)
{
    // An unset access takes the publicAccess case through value_or, and a number outside the enum,
    // such as 7, reaches the same default. The returned words are read by the service and must not
    // be translated.
    switch (shareAccess.value_or(YouTubeProfile::publicAccess)) {
    case YouTubeProfile::unlistedAccess:
        return QStringLiteral(NEVER_TRANSLATE("unlisted"));
    case YouTubeProfile::privateAccess:
        return QStringLiteral(NEVER_TRANSLATE("private"));
    default:
        return QStringLiteral(NEVER_TRANSLATE("public"));
    }
}

// Builds the two parts named in the upload's "part" parameter: title "Demo" with status "private"
// gives a snippet holding the title and a status holding privacyStatus "private". An empty
// description is left out instead of being sent as an empty string.
QJsonObject YouTubePublicShareHandler::videoObject(const QString &title, const QString &description,
                                                   const QString &privacyStatus)
{
    QJsonObject snippet{{QStringLiteral("title"), title}};
    if (!description.isEmpty())
        snippet.insert(QStringLiteral("description"), description);
    return {{QStringLiteral("snippet"), snippet}, {QStringLiteral("status"), QJsonObject{{QStringLiteral("privacyStatus"), privacyStatus}}}};
}

// Judges by the name alone, without opening the file. "clip.mp4" is looked up in the MIME
// database, while "clip" and "clip." have no suffix and get the default at once. An unknown
// suffix, or one that yields only the generic binary type, gets the default too.
QString YouTubePublicShareHandler::MIMETypeForFilename(const QString &fileName, const QString &defaultMIMEType)
{
    if (QFileInfo(fileName).suffix().isEmpty())
        return defaultMIMEType;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    if (types.isEmpty() || types.first().isDefault())
        return defaultMIMEType;
    return types.first().name();
}

void YouTubePublicShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                             const QRXProgressDelegatePtr &progressDelegate,
                                                             const QRXAuthDelegatePtr &authDelegate,
                                                             const QRXProfilePtr &profile)
{
    // Must be set before shareCapture: the step it queues needs this delegate when no usable
    // authorization is at hand.
    m_authDelegate = authDelegate;
    shareCapture(capture, progressDelegate, profile);
}

void YouTubePublicShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                             const QRXProfilePtr &profile)
{
    m_progressDelegate = progressDelegate;
    m_progressAmount = 0;
    m_profile = profile;
    // A profile of another class becomes null here and is reported as a failure below, as is a
    // null capture.
    m_youTubeProfile = std::dynamic_pointer_cast<YouTubeProfile>(profile);
    m_captureInfo = capture;
    // Checked before anything can fail, because each outcome is delivered through this delegate.
    if (!m_progressDelegate)
        return;
    if (!m_youTubeProfile || !m_captureInfo) {
        reportFailed(QRXError::withDescription(QLatin1String(youtube::kBundleIdentifier), 1, youtube::tr("Unable to share to YouTube")));
        return;
    }

    YouTubeServiceAPI &service = YouTubeServiceAPI::sharedManager();
    // The service is shared by the whole process, so the authorizer of an earlier share is dropped
    // first. Otherwise canAuthorize() below could answer for another account.
    service.updateAuthorizer(nullptr);
    if (const GoogleAuthorizationPtr authorization = m_youTubeProfile->authToken()) {
        service.updateAuthorizer(authorization);
    } else if (m_youTubeProfile->userEmail()) {
        if (const GoogleAuthorizationPtr stored = m_youTubeProfile->authTokenFromKeychain()) {
            m_youTubeProfile->setAuthToken(stored);
            service.updateAuthorizer(stored);
        }
    }

    auto self = shared_from_this();
    // Queued so that shareCapture returns before a notice or sign-in opens. The captured shared
    // pointer keeps the handler alive until then, and a cancelShare in between is noticed through
    // m_reported.
    QRXMainQueue::async([self] {
        if (self->m_reported)
            return;
        if (YouTubeServiceAPI::sharedManager().canAuthorize()) {
            self->displayLegalTextIfNeededAndUpload();
            return;
        }
        // With no way to sign in, the share ends as it does when an upload fails to start:
        // cancelled, with an alert.
        if (!self->m_authDelegate) {
            qInfo("*** ERROR ***: Developer pass an authDelegate");
            self->timeout();
            return;
        }
        self->m_authDelegate->authenticationRequiredForProfile(self->m_profile, [self](std::optional<QVariantMap> userInfo,
                                                                                       std::optional<QRXError> error) {
            // Back to the main queue before any state is touched, whichever thread the host
            // answers on. The share may have been cancelled during the sign-in, hence another look
            // at m_reported here and again after completeAuth.
            QRXMainQueue::async([self, userInfo = std::move(userInfo), error = std::move(error)] {
                if (self->m_reported)
                    return;
                if (error) {
                    self->notifyOfAuthFlowError(*error);
                    return;
                }
                // The host hands back the redirect; the sign-in finishes here (code exchange, account).
                self->m_youTubeProfile->completeAuth(userInfo, [self](std::optional<QRXError> signInError) {
                    if (self->m_reported)
                        return;
                    if (signInError) {
                        self->notifyOfAuthFlowError(*signInError);
                        return;
                    }
                    self->doLinkCheckForCurrentProfile();
                });
            });
        });
    });
}

// Runs only after a fresh sign-in; an authorization that was already usable skips it. The status
// alone decides between proceedWithShare and accountNotLinked, and the callback's error is not
// read.
void YouTubePublicShareHandler::doLinkCheckForCurrentProfile()
{
    if (!m_channelStatusQuery)
        m_channelStatusQuery = std::make_shared<YouTubeChannelStatusQuery>();
    std::weak_ptr<YouTubePublicShareHandler> weak = weak_from_this();
    m_channelStatusQuery->checkIfYouTubeIsLinkedToAccout(
        m_youTubeProfile->authToken(),
        [weak](GoogleAuthorizationPtr, std::optional<YouTubeChannelStatus> status, std::optional<QRXError>) {
            std::shared_ptr<YouTubePublicShareHandler> self = weak.lock();
            if (!self || self->m_reported)
                return;
            if (YouTubeChannelStatusQuery::channelIsLinked(status))
                self->proceedWithShare();
            else
                self->accountNotLinked();
        });
}

void YouTubePublicShareHandler::proceedWithShare()
{
    // The new authorization lives only in the profile so far. It has to reach the service before
    // the next line, which may start the upload at once.
    YouTubeServiceAPI::sharedManager().updateAuthorizer(m_youTubeProfile->authToken());
    displayLegalTextIfNeededAndUpload();
    // Comes after the notice, so an acceptance given there is already in the dictionary handed to
    // the auth delegate.
    notifyOfAuthFlowSuccess();
}

void YouTubePublicShareHandler::accountNotLinked()
{
    // The account leaves the service and the profile before either delegate is told, so both hear
    // of the failure with the profile already cleared.
    YouTubeServiceAPI::sharedManager().updateAuthorizer(nullptr);
    m_youTubeProfile->setAuthToken(nullptr);
    m_youTubeProfile->setUserEmail(std::nullopt);
    const QRXError error = QRXError::withDescription(QLatin1String(QRXCocoaErrorDomain), 403,
                                                     localizedNonLinkedYouTubeErrorTitle(),
                                                     localizedNonLinkedYouTubeErrorMessage());
    if (m_authDelegate)
        m_authDelegate->authenticationFailedForProfile(m_profile, error);
    reportFailed(error);
}

// A sign-in the user called off counts as a cancelled share, without an error and without a call
// to the auth delegate. Other errors keep their domain and code but get a general text, and go to
// both delegates.
void YouTubePublicShareHandler::notifyOfAuthFlowError(const QRXError &error)
{
    if (error.code() == GoogleOAuthClient::cancelledErrorCode) {
        reportCancelled();
        return;
    }
    const QRXError rewritten = QRXError::withDescription(
        error.domain(), error.code(), youtube::tr("Unable to share to YouTube"),
        youtube::tr("Please check your internet connection or your YouTube settings and permissions and try again."));
    if (m_authDelegate)
        m_authDelegate->authenticationFailedForProfile(m_profile, rewritten);
    reportFailed(rewritten);
}

void YouTubePublicShareHandler::notifyOfAuthFlowSuccess()
{
    if (m_authDelegate)
        m_authDelegate->authenticationSucceededForProfileDict(m_youTubeProfile->serializeToDictionary());
}

void YouTubePublicShareHandler::displayLegalTextIfNeededAndUpload()
{
    if (m_youTubeProfile->shownLegalText()) {
        showShareOptionsWindow();
        return;
    }
    const GoogleAlert notice{
        youtube::tr("YouTube Upload"),
        youtube::tr("By clicking 'Upload', you certify that you own all rights to the content or that you are authorized "
                    "by the owner to make the content publicly available on YouTube, and that it otherwise complies with "
                    "the YouTube Terms of Service located at")
            + QLatin1Char(' ') + QStringLiteral(NEVER_TRANSLATE("http://www.youtube.com/t/terms")) + QLatin1Char('.'),
        {youtube::tr("Upload"), youtube::tr("Cancel")}};
    // run() returns once a button is chosen. The share can be cancelled while the notice is open,
    // which is why processLegalTextCode looks at m_reported first.
    processLegalTextCode(notice.run(QApplication::activeWindow()));
}

void YouTubePublicShareHandler::processLegalTextCode(int code)
{
    if (m_reported)
        return;
    if (code == GoogleAlert::firstButtonReturn) {
        // Kept in the profile, so its next share goes directly to showShareOptionsWindow. Any
        // answer but the first button cancels the share and leaves the flag unset.
        m_youTubeProfile->setShownLegalText(true);
        showShareOptionsWindow();
        return;
    }
    reportCancelled();
}

void YouTubePublicShareHandler::showShareOptionsWindow()
{
    if (m_youTubeProfile->uploadWithoutPrompting()) {
        // Two empty strings stand for no input: the title then falls back to the capture's own,
        // and the description is omitted from the video object.
        shareWindowShareWithTitle(QString(), QString());
        return;
    }
    m_shareWindowController = std::make_unique<YouTubeShareWindowController>(
        QStringLiteral("YouTubeShareWindowController"), m_youTubeProfile, m_captureInfo);
    // Handler and window controller hold each other from here on. The controller breaks the cycle
    // by giving up its delegate when the user chooses Upload or Cancel.
    m_shareWindowController->setDelegate(shared_from_this());
    m_shareWindowController->showWindow();
}

void YouTubePublicShareHandler::shareWindowCancelled()
{
    reportCancelled();
}

void YouTubePublicShareHandler::shareWindowShareWithTitle(const QString &title, const QString &description)
{
    if (m_reported)
        return;
    const QString videoTitle = title.isEmpty() ? m_captureInfo->title() : title;
    uploadVideoWithVideoObject(videoObject(videoTitle, description, privacyStatusForAccess(m_youTubeProfile->shareAccess())));
}

// Uploads in two requests. The POST sends the video object and announces type and size; its reply
// names a session address in the Location header, and the PUT then sends the file there.
void YouTubePublicShareHandler::uploadVideoWithVideoObject(const QJsonObject &video)
{
    const QUrl fileURL = m_captureInfo->fileURL();
    if (fileURL.isEmpty()) {
        reportCancelled();
        return;
    }
    const QString path = fileURL.toLocalFile();
    const QString mimeType = MIMETypeForFilename(QFileInfo(path).fileName(), QStringLiteral(NEVER_TRANSLATE("video/mp4")));
    const std::optional<QRXFileName::Status> file = QRXFileName::status(path);
    // A file whose status can't be read counts as 0 bytes. The same number goes into the announced
    // length and into uploadLength of the PUT, so the two agree.
    const qint64 size = file ? file->size : 0;

    GoogleRESTClient::Request start = GoogleRESTClient::jsonRequest(
        HTTPMethod::POST,
        GoogleRESTClient::url(GoogleSettings::youTubeBaseURL(), QStringLiteral(NEVER_TRANSLATE("/upload/youtube/v3/videos")),
                              {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                               {QStringLiteral("part"), QStringLiteral("snippet,status")}})
            .value_or(QUrl()),
        video);
    start.headers.insert(QStringLiteral(NEVER_TRANSLATE("X-Upload-Content-Type")), mimeType);
    start.headers.insert(QStringLiteral(NEVER_TRANSLATE("X-Upload-Content-Length")), QString::number(size));

    // Taken once and captured, so both requests are signed for the same account even if the shared
    // service gets another authorizer in the meantime.
    const GoogleAuthorizationPtr authorization = YouTubeServiceAPI::sharedManager().authorizer();
    std::weak_ptr<YouTubePublicShareHandler> weak = weak_from_this();
    m_uploadFileTicket = GoogleRESTClient::send(std::move(start), authorization,
                                                [weak, authorization, path, size, mimeType](QRXResult<GoogleRESTReply> session) {
        std::shared_ptr<YouTubePublicShareHandler> self = weak.lock();
        if (!self || self->m_reported)
            return;
        if (!session) {
            self->uploadFinished(session);
            return;
        }
        const QUrl location(session.value().headers.value(QStringLiteral("Location")));
        if (!isServiceAddress(location)) {
            // A refused address ends the share before any byte of the video is sent.
            self->uploadFinished(GoogleRESTClient::badRequestError());
            return;
        }
        GoogleRESTClient::Request body;
        body.method = HTTPMethod::PUT;
        body.url = location;
        body.headers.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")), mimeType);
        body.body = RequestBody::fromFile(path);
        body.upload = true;
        body.uploadLength = size;
        // Replaces the ticket of the finished POST, so cancelShare, timeout and the destructor
        // stop whichever request is running now.
        self->m_uploadFileTicket = GoogleRESTClient::send(
            std::move(body), authorization,
            [weak](QRXResult<GoogleRESTReply> created) {
                if (std::shared_ptr<YouTubePublicShareHandler> handler = weak.lock())
                    handler->uploadFinished(created);
            },
            [weak](qint64 sent, qint64 expected) {
                if (std::shared_ptr<YouTubePublicShareHandler> handler = weak.lock())
                    handler->uploadProgress(sent, expected);
            });
    });

    // The handler stays alive while the upload runs: the timer holds it.
    m_shareTimeout = std::make_unique<QTimer>();
    m_shareTimeout->setSingleShot(true);
    auto self = shared_from_this();
    QObject::connect(m_shareTimeout.get(), &QTimer::timeout, [self] { self->timeout(); });
    // One watch spans both requests: it runs from the POST until uploadProgress sees the PUT move.
    m_shareTimeout->start(g_startTimeoutMs.load());
}

void YouTubePublicShareHandler::uploadProgress(qint64 sent, qint64 expected)
{
    // An unknown or zero total gives no usable fraction, and zero would be a division by zero.
    if (m_reported || expected <= 0)
        return;
    const float fraction = float(sent) / float(expected);
    // Needs two different amounts above zero. With 25 of 100 bytes the stored amount is still 0,
    // so the timer runs on and 0.25 is kept; 50 of 100 then differs from 0.25 and stops it. Only
    // stopped, not disconnected, the timer still holds the handler for the rest of the upload.
    if (m_progressAmount > 0 && m_progressAmount != double(fraction) && m_shareTimeout)
        m_shareTimeout->stop();   // the upload is moving
    m_progressAmount = fraction;
    m_progressDelegate->shareUpdateProgress(fraction, m_profile, m_captureInfo, sent, expected);
}

void YouTubePublicShareHandler::uploadFinished(const QRXResult<GoogleRESTReply> &reply)
{
    m_uploadFileTicket.reset();
    // Disconnecting drops the timer's hold on the handler, so callers keep a shared pointer of
    // their own for the length of this call.
    stopTimer();
    if (!reply) {
        reportFailed(reply.error());
        return;
    }
    // Claimed before the clipboard and the capture are changed, so a share that has already ended
    // leaves both alone.
    if (!claimOutcome())
        return;
    // Encoding keeps the id inside the query value: "a&b" would become "a%26b" and not start a
    // second parameter.
    const QString link = QStringLiteral(NEVER_TRANSLATE("https://www.youtube.com/watch?v="))
                         + QString::fromLatin1(QUrl::toPercentEncoding(reply.value().object.value(QStringLiteral("id")).toString()));
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    // Link and share information are stored first, so the delegate finds them in the capture when
    // it is told of the success.
    m_captureInfo->setUploadURL(QUrl(link));
    m_captureInfo->setProfileSpecificInfo({{QStringLiteral("shareURL"), link}});
    m_progressDelegate->shareCompletedSuccessfullyForProfile(
        m_profile, m_captureInfo, QRXAttributedString(youtube::tr("The link to your capture is ready to be pasted.")));
}

void YouTubePublicShareHandler::timeout()
{
    if (m_reported)
        return;
    // The member is emptied before cancel() runs, so a callback made from within it finds no
    // ticket to cancel again.
    if (GoogleRESTTicketPtr ticket = std::exchange(m_uploadFileTicket, nullptr))
        ticket->cancel();
    stopTimer();
    // Reported before the alert, so the host need not wait for the user to dismiss it.
    reportCancelled();
    GoogleAlert{youtube::tr("Unable to share to Youtube"),
                youtube::tr("Please check your internet connection or your Youtube settings and try again."),
                {youtube::tr("OK")}}
        .run();
}

// Can be called again or after the end: no ticket is left, stopping the timer twice does no harm,
// and claimOutcome refuses a second report.
void YouTubePublicShareHandler::cancelShare()
{
    if (GoogleRESTTicketPtr ticket = std::exchange(m_uploadFileTicket, nullptr))
        ticket->cancel();
    stopTimer();
    reportCancelled();
}

void YouTubePublicShareHandler::stopTimer()
{
    if (m_shareTimeout) {
        m_shareTimeout->stop();
        // Its connection holds this handler; the timer itself may be inside its own signal, so it
        // stays until the handler goes.
        QObject::disconnect(m_shareTimeout.get(), nullptr, nullptr, nullptr);
    }
}

// The single gate for outcomes. m_reported is never set back, so a handler serves one share. The
// plain bool relies on all callers being on the main thread.
bool YouTubePublicShareHandler::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    return true;
}

void YouTubePublicShareHandler::reportCancelled()
{
    if (claimOutcome())
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

void YouTubePublicShareHandler::reportFailed(const QRXError &error)
{
    if (claimOutcome())
        m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

} // namespace qrx
