/*
 * Carries one capture from the host's request to a Dropbox link as a chain of asynchronous steps:
 * start() checks the input and the sign-in, dropboxLinked() prepares the folder, prepareUpload()
 * may show the options window, upload() picks one request or a session, and
 * shareSucceededForFile() makes the link. Each step stores what the next one needs in members, so
 * the order matters. Callbacks capture a shared reference, which keeps the handler alive until the
 * reply. All outcomes pass through m_reported, which is never reset, so an object serves a single
 * share.
 */
#include "DropboxPublicShareHandler.h"

#include "DropboxClientsManager.h"
#include "DropboxProfile.h"
#include "DropboxShareWindowController.h"
#include "DropboxStrings.h"

#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace qrx {

QRX_DEFINE_CLASS(DropboxPublicShareHandler)

namespace {

// The code is fixed at 0, so these errors are told apart by their texts alone.
QRXError shareError(const QString &description, const QString &reason)
{
    return QRXError::withDescription(QLatin1String(dropbox::kErrorDomain), 0, description, reason);
}

void openInBrowser(const QUrl &url)
{
    QRXWorkspace::shared()->openURL(url);
}

} // namespace

DropboxPublicShareHandler::DropboxPublicShareHandler() = default;

// Defined here, where the window controller's full type is included; the header only declares it,
// and unique_ptr needs the full type to delete it.
DropboxPublicShareHandler::~DropboxPublicShareHandler() = default;

// Without a sign-in delegate the share works only for a profile that is already signed in;
// otherwise start() ends it as a failure.
void DropboxPublicShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                             const QRXProfilePtr &profile)
{
    shareCaptureWithAuthDelegate(capture, progressDelegate, nullptr, profile);
}

void DropboxPublicShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                             const QRXProgressDelegatePtr &progressDelegate,
                                                             const QRXAuthDelegatePtr &authDelegate,
                                                             const QRXProfilePtr &profile)
{
    m_captureInfo = capture;
    m_progressDelegate = progressDelegate;
    m_authDelegate = authDelegate;
    m_profileObject = profile;
    // Null when the host passes a profile of another class; start() turns that into a failure. The
    // original pointer is kept too, because the delegates are called with it.
    m_profile = std::dynamic_pointer_cast<DropboxProfile>(profile);
    // Deferred to the main queue, so no delegate is called before this method has returned.
    QRXMainQueue::async([self = shared_from_this()] { self->start(); });
}

void DropboxPublicShareHandler::start()
{
    // Without a progress delegate there is nobody to tell, and reportFailure() then returns
    // silently.
    if (!m_profile || !m_captureInfo || !m_progressDelegate) {
        reportFailure(shareError(dropbox::tr("An unknown error occurred."), dropbox::tr("Please try again.")));
        return;
    }
    if (m_profile->isSignedIn()) {
        dropboxLinked();
        return;
    }
    // Nobody could finish a browser sign-in without the host's delegate, nor one whose page may not
    // be opened: end the share instead of leaving it open.
    if (!m_authDelegate || !DropboxClientsManager::authorizeFromControllerDesktop(std::nullopt, openInBrowser)) {
        handleError(std::nullopt);
        return;
    }
    m_authDelegate->authenticationRequiredForProfile(
        m_profileObject, [self = shared_from_this()](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            QRXMainQueue::async([self, userInfo, error] {
                // The id has to be stored before the next step, since isSignedIn() finds the
                // client by it. An answer without a string id clears the stored one.
                const QVariant id = userInfo ? userInfo->value(QStringLiteral(NEVER_TRANSLATE("userId"))) : QVariant();
                self->m_profile->setUserId(id.typeId() == QMetaType::QString ? std::optional<QString>(id.toString())
                                                                              : std::nullopt);
                self->authCompletedWithError(error);
            });
        });
}

void DropboxPublicShareHandler::authCompletedWithError(const std::optional<QRXError> &error)
{
    if (error) {
        handleError(error);
        return;
    }
    // The folder step also completes when there is no sign-in, so the sign-in is checked again
    // before going on.
    m_profile->createVelmarineFolder([self = shared_from_this()] {
        if (self->m_profile->isSignedIn())
            self->dropboxLinked();
        else
            self->handleError(std::nullopt);
    });
}

void DropboxPublicShareHandler::dropboxLinked()
{
    m_client = m_profile->userClient();
    m_uploadInfo = std::make_shared<DropboxUploadInfo>();
    m_uploadInfo->folderName = m_profile->defaultFolderName();
    // An unset folder or the name "Dropbox" stands for the root, which needs no creating. For
    // other folders the upload waits for the reply, whatever it is.
    if (m_uploadInfo->folderName && *m_uploadInfo->folderName != QLatin1String(DropboxProfile::rootFolderName))
        m_profile->createCurrentFolder([self = shared_from_this()] { self->prepareUpload(); });
    else
        prepareUpload();
}

void DropboxPublicShareHandler::prepareUpload()
{
    // The title is only the starting name; fileNameWithExtension() adds the extension later.
    m_uploadInfo->fileName = m_captureInfo->title();
    if (m_profile->openDialogPref())
        showShareOptionsWindow();
    else
        upload();
}

void DropboxPublicShareHandler::showShareOptionsWindow()
{
    // The window is given the same upload info object that upload() reads, so changes made to that
    // object take effect in the upload.
    m_shareWindowController = std::make_unique<DropboxShareWindowController>(
        QStringLiteral(NEVER_TRANSLATE("DropboxShareWindowController")), m_profile, m_uploadInfo);
    m_shareWindowController->setDelegate(this);
    m_shareWindowController->showWindow();
}

void DropboxPublicShareHandler::dropboxShareWindowShare()
{
    upload();
}

void DropboxPublicShareHandler::dropboxShareWindowCancel()
{
    reportCancelled();
}

QString DropboxPublicShareHandler::fileNameWithExtension() const
{
    // The name is one path component: a separator in the title would move the file elsewhere.
    QString name = m_uploadInfo ? m_uploadInfo->fileName : QString();
    // A title "Q1/Q2" is stored as "Q1-Q2", followed by the dot and the suffix.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QLatin1Char('.') + QRXFileName::displayName(QFileInfo(m_captureInfo->fileURL().path()).suffix());
}

void DropboxPublicShareHandler::upload()
{
    // The root's display name is not a path, so it is replaced before the path is built.
    if (!m_uploadInfo->folderName || *m_uploadInfo->folderName == QLatin1String(DropboxProfile::rootFolderName))
        m_uploadInfo->folderName = QStringLiteral("/");
    // A total of 0 makes reportProgress() send its small starting value, so the host sees activity
    // before any byte is sent.
    reportProgress(0, 0);
    m_filePath = m_captureInfo->fileURL().toLocalFile();
    // Exactly one slash joins folder and name: "/Velmarine" becomes "/Velmarine/", while "/" stays
    // as it is.
    QString folder = *m_uploadInfo->folderName;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_uploadPath = folder + fileNameWithExtension();
    const std::optional<QRXFileName::Status> file = QRXFileName::status(m_filePath);
    // A file whose status cannot be read counts as size 0 and so takes the single-request path.
    m_fileSize = file ? static_cast<quint64>(std::max<qint64>(0, file->size)) : 0;
    if (!m_client) {
        handleError(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    // The limit is inclusive: 149,999,999 bytes go in one request, 150,000,000 bytes start a
    // session.
    if (m_fileSize <= largestSingleUpload) {
        DropboxCommitInfo commit{m_uploadPath, true, false, false};
        m_client->upload(
            commit, {m_filePath, 0, m_fileSize},
            [self](qint64, qint64 sent, qint64 expected) { self->reportProgress(sent, expected); },
            [self](DropboxReply<DropboxMetadata> reply) {
                if (reply.result)
                    self->shareSucceededForFile(self->m_uploadPath);
                else
                    self->requestFailed(reply.requestError);
            });
        return;
    }
    m_currentOffset = 0;
    // A file on this path is larger than the limit and therefore larger than one chunk, so the
    // first range is always full.
    const DropboxFileRange first{m_filePath, 0, chunkSize};
    // m_currentOffset is the start of the next range to send, not of the one in flight.
    m_currentOffset = chunkSize;
    m_client->uploadSessionStart(
        first,
        [self](qint64, qint64 sent, qint64) { self->reportProgress(sent, static_cast<qint64>(self->m_fileSize)); },
        [self](DropboxReply<QString> reply) {
            if (!reply.result) {
                self->requestFailed(reply.requestError);
                return;
            }
            self->m_currentSessionId = *reply.result;
            self->uploadNextChunk({self->m_currentSessionId, self->m_currentOffset});
        });
}

// Sends the range at the cursor and calls itself again from the reply, so requests never overlap.
// With 300,000,000 bytes, the start call sends the first 140,000,000, one append sends the next
// 140,000,000 from offset 140,000,000, and the finish call sends the last 20,000,000 from offset
// 280,000,000.
void DropboxPublicShareHandler::uploadNextChunk(const DropboxSessionCursor &cursor)
{
    reportProgress(static_cast<qint64>(m_currentOffset), static_cast<qint64>(m_fileSize));
    // ">=" lets a remainder of exactly one chunk go with the finish call: for 280,000,000 bytes,
    // 140,000,000 + 140,000,000 reaches the size and no append is made.
    if (m_currentOffset + chunkSize >= m_fileSize) {
        uploadLastChunk(cursor);
        return;
    }
    // Moved on before the request; the cursor still holds this chunk's start, and the reply builds
    // the next cursor from the member.
    m_currentOffset += chunkSize;
    auto self = shared_from_this();
    // Kept for the progress callback, which gets the bytes sent within this request. Adding the
    // start gives progress over the whole file.
    const qint64 chunkStart = static_cast<qint64>(cursor.offset);
    m_client->uploadSessionAppend(
        cursor, {m_filePath, cursor.offset, chunkSize},
        [self, chunkStart](qint64, qint64 sent, qint64) {
            self->reportProgress(chunkStart + sent, static_cast<qint64>(self->m_fileSize));
        },
        [self](DropboxReply<bool> reply) {
            if (!reply.result) {
                self->requestFailed(reply.requestError);
                return;
            }
            self->uploadNextChunk({self->m_currentSessionId, self->m_currentOffset});
        });
}

void DropboxPublicShareHandler::uploadLastChunk(const DropboxSessionCursor &cursor)
{
    const DropboxCommitInfo commit{m_uploadPath, std::nullopt, std::nullopt, false};
    auto self = shared_from_this();
    // The length is what remains after the cursor, from 1 byte up to one full chunk. The session
    // becomes a file at the upload path with this call.
    m_client->uploadSessionFinish(cursor, commit, {m_filePath, cursor.offset, m_fileSize - cursor.offset},
                                  [self](DropboxReply<DropboxMetadata> reply) {
                                      if (reply.result)
                                          self->shareSucceededForFile(self->m_uploadPath);
                                      else
                                          self->requestFailed(reply.requestError);
                                  });
}

// The file is already stored at this point, so a failed link request still ends the share as a
// success, with a plain message and no link on the capture.
void DropboxPublicShareHandler::shareSucceededForFile(const QString &path)
{
    m_client->createSharedLink(path, [self = shared_from_this()](DropboxReply<QString> reply) {
        QString message = dropbox::tr("Capture shared");
        if (reply.result) {
            const QString link = *reply.result;
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(link);
            // The link is written to the capture before the delegate is called, so the host can
            // read it in the success callback.
            self->m_captureInfo->setProfileSpecificInfo({{QStringLiteral(NEVER_TRANSLATE("shareURL")), link}});
            message = dropbox::tr("The link to your capture is ready to be pasted.");
            self->m_captureInfo->setUploadURL(QUrl(link));
        }
        if (self->m_reported)
            return;
        self->m_reported = true;
        self->m_progressDelegate->shareCompletedSuccessfullyForProfile(self->m_profileObject, self->m_captureInfo,
                                                                      QRXAttributedString(message));
    });
}

// The domain is tested before the codes, so -999 from the URL-loading domain is reported as a
// connection failure and not as a cancellation. A missing error and an unlisted code get the same
// general message.
void DropboxPublicShareHandler::handleError(const std::optional<QRXError> &error)
{
    if (!error) {
        reportFailure(shareError(dropbox::tr("An unknown error occurred."), dropbox::tr("Please try again.")));
    } else if (error->domain() == QLatin1String(QRXURLErrorDomain)) {
        reportFailure(shareError(dropbox::tr("Cannot authenticate without an internet connection."),
                                 dropbox::tr("Please check your network connection and try again.")));
    } else if (error->code() == -999 || error->code() == -3) {
        reportCancelled();
    } else if (error->code() == 401) {
        reportFailure(shareError(dropbox::tr("Cannot authenticate with Dropbox"),
                                 dropbox::tr("Please enter your email and password again.")));
    } else {
        reportFailure(shareError(dropbox::tr("An unknown error occurred."), dropbox::tr("Please try again.")));
    }
}

void DropboxPublicShareHandler::requestFailed(const std::optional<QRXError> &error)
{
    // A call that found the sign-in gone (it could not be renewed) ends the share as a sign-in
    // that failed; any other failure is passed on as it is.
    if (error && error->domain() == QLatin1String(DropboxClientsManager::authErrorDomain))
        handleError(error);
    else
        reportFailure(error);
}

void DropboxPublicShareHandler::reportProgress(qint64 sent, qint64 total)
{
    // Progress that arrives after the outcome is dropped, so the host never sees an update for a
    // finished share.
    if (m_reported)
        return;
    // The division is done in double because a float cannot hold large byte counts exactly. For
    // example, 140,000,000 of 280,000,000 bytes gives 0.5.
    const float progress = total > 0 ? static_cast<float>(static_cast<double>(sent) / static_cast<double>(total)) : 0.01f;
    m_progressDelegate->shareUpdateProgress(progress, m_profileObject, m_captureInfo, sent, total);
}

void DropboxPublicShareHandler::reportFailure(const std::optional<QRXError> &error)
{
    if (m_reported || !m_progressDelegate)
        return;
    // Set before the delegate is called, so a callback that leads back here cannot report a second
    // outcome.
    m_reported = true;
    // A refusal that came without an error object still tells the host why.
    m_progressDelegate->shareFailedForProfile(
        m_profileObject, m_captureInfo,
        error ? error : std::optional<QRXError>(shareError(dropbox::tr("Unable to share to Dropbox"), dropbox::tr("Please try again."))));
}

void DropboxPublicShareHandler::reportCancelled()
{
    if (m_reported)
        return;
    m_reported = true;
    m_progressDelegate->shareCancelledForProfile(m_profileObject, m_captureInfo);
}

} // namespace qrx
