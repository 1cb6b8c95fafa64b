/*
 * Carries one capture from a chosen destination to a link on the clipboard. The path runs from
 * share() through an instance lookup, startUpload, timed polling and uploadCompleted to
 * createMedia, and ends in reportSuccess or reportFailure. The window's actions and its close
 * event feed or cancel that path, which runs the same when the window is never shown. Callbacks
 * from the service return through the main queue and hold the controller by QPointer, as it may be
 * destroyed first. Reports pass through claimOutcome, so a late result cannot follow a
 * cancellation.
 */
#include "LessoraShareWindowController.h"

#include "LessoraAPI.h"
#include "LessoraBuildSettingsValues.h"
#include "LessoraProfile.h"
#include "LessoraStrings.h"
#include "ui_LessoraShareWindowController.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>

namespace qrx {

namespace {

const QString kQuickShareURLKey = QStringLiteral(NEVER_TRANSLATE("LessoraQuickShareURL"));

// An absent key and a value of another type both give nullopt; a number such as 42 is not
// converted to text. An empty string counts as present and is returned as it is.
std::optional<QString> stringValue(const QVariantMap &info, const QString &key)
{
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// A URL the share can go to: absolute, with a scheme and a host.
std::optional<QUrl> parsedURL(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // Strict parsing alone is not enough: text of the form host/path is a valid relative URL, with
    // no scheme and no host, and could not be contacted.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// The widget is built and filled even for shares that never show it, so the rest of the class can
// use its controls without asking how the share was started.
LessoraShareWindowController::LessoraShareWindowController(std::shared_ptr<LessoraProfile> profile,
                                                           QRXCaptureInfoPtr captureInfo,
                                                           QRXProgressDelegatePtr progressDelegate)
    : m_ui(std::make_unique<Ui::LessoraShareWindowController>())
    , m_profile(std::move(profile))
    , m_captureInfo(std::move(captureInfo))
    , m_progressDelegate(std::move(progressDelegate))
    , m_window(new QWidget)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(lessora::tr("Lessora"));
    m_ui->titleCaption->setText(lessora::tr("Title:"));
    m_ui->descriptionCaption->setText(lessora::tr("Description:"));
    m_ui->destinationCaption->setText(lessora::tr("Destination:"));
    m_ui->cancelButton->setText(lessora::tr("Cancel"));
    m_ui->shareButton->setText(lessora::tr("Share"));
    connect(m_ui->shareButton, &QPushButton::clicked, this, &LessoraShareWindowController::shareAction);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &LessoraShareWindowController::cancelAction);
    m_window->installEventFilter(this);
    // Comes after setupUi, which creates the controls that this fills.
    populateView();
}

LessoraShareWindowController::~LessoraShareWindowController()
{
    stopTimer();
    // The widget outlives this body, since members are destroyed after it. Without the removal,
    // events during its destruction could still reach the filter of a controller that is being
    // torn down.
    if (m_window)
        m_window->removeEventFilter(this);
}

QUrl LessoraShareWindowController::quickShareDestination()
{
    // The default is read on each call and the result is not validated here. It is parsed again by
    // share() and uploadCompleted, which refuse an address without scheme or host.
    const QString configured = QRXUserDefaults::standardUserDefaults().stringForKey(kQuickShareURLKey);
    return QUrl(configured.isEmpty() ? QString::fromLatin1(LESSORA_QUICK_SHARE_URL) : configured);
}

void LessoraShareWindowController::populateView()
{
    if (m_profile && m_profile->locations()) {
        // Rows are added in the order of namedLocations(), and shareAction uses the row index to
        // look into that same list. Sorting or filtering in only one of the two places would send
        // the capture to the wrong location. Each entry must have a displayName, as it is
        // dereferenced unchecked.
        for (const Location &location : m_profile->namedLocations())
            m_ui->destinationPopup->addItem(*location.displayName);
        const std::optional<Location> selected = m_profile->selectedLocation();
        if (selected && selected->displayName) {
            // The match is by exact name, so of two locations with the same name the first row is
            // chosen. If the name is not found, the popup keeps its current row.
            const int index = m_ui->destinationPopup->findText(*selected->displayName, Qt::MatchExactly);
            if (index >= 0)
                m_ui->destinationPopup->setCurrentIndex(index);
        }
    }
    if (m_captureInfo)
        m_ui->titleField->setText(m_captureInfo->title());
}

void LessoraShareWindowController::shareAction()
{
    m_ignoreWindowCloseNotification = true;
    if (!m_profile || !m_captureInfo || !m_profile->locations())
        return;

    const QList<Location> named = m_profile->namedLocations();
    const int index = m_ui->destinationPopup->currentIndex();
    // The list is fetched anew, so the index is checked against its present size. An empty popup
    // gives -1, and row 2 of a list that has since shrunk to two entries is out of range; both
    // give nullopt.
    const std::optional<Location> chosen =
        index >= 0 && index < named.size() ? std::optional<Location>(named.at(index)) : std::nullopt;
    // Stored before the upload starts, because uploadCompleted later takes the address for the
    // media record from the profile's selected location.
    if (chosen)
        m_profile->setSelectedLocation(chosen);

    m_captureInfo->setTitle(m_ui->titleField->text());
    // The map is copied, extended and set back, so that other entries, such as the product name
    // and version read by createMedia, are kept.
    QVariantMap info = m_captureInfo->profileSpecificInfo();
    info.insert(descriptionKey(), m_ui->descriptionField->text());
    m_captureInfo->setProfileSpecificInfo(info);

    if (!chosen) {
        // Nothing to share to: the popup offered no location.
        share(std::optional<QString>());
    } else if (auto *host = dynamic_cast<QRXSharingShareInformationProtocol *>(m_progressDelegate.get())) {
        // A host with this interface receives the completed capture instead of an upload being
        // started here. Title, description and selected location must already be stored by now, as
        // the host is given only the profile and the capture.
        host->shareInformationEntered(m_profile, m_captureInfo);
    } else {
        share(chosen->baseUrl);
    }
    // Closing the window does not stop the share: lookup and upload belong to the controller, not
    // to the widget.
    endWindow();
}

void LessoraShareWindowController::cancelAction()
{
    m_ignoreWindowCloseNotification = true;
    sendCancelMessage();
    endWindow();
}

bool LessoraShareWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_ignoreWindowCloseNotification) {
        // Closed by its close box: the share is cancelled once.
        m_ignoreWindowCloseNotification = true;
        sendCancelMessage();
    }
    // The event is passed on in either case, so the window still closes after the cancellation has
    // been reported.
    return QObject::eventFilter(watched, event);
}

void LessoraShareWindowController::sendCancelMessage()
{
    // claimOutcome() stands last because calling it uses up the single outcome. Placed earlier, it
    // would be spent even when a missing delegate prevents the report.
    if (m_profile && m_captureInfo && m_progressDelegate && claimOutcome())
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
}

void LessoraShareWindowController::endWindow()
{
    if (m_window) {
        // close() delivers its event to eventFilter before it returns, so the flag has to be set
        // first or the closing would count as a cancellation by the user.
        m_ignoreWindowCloseNotification = true;
        m_window->close();
    }
}

// The first caller gets true and later ones get false. If a cancellation claims the outcome and
// the media request fails afterwards, reportFailure gets false and stays silent.
bool LessoraShareWindowController::claimOutcome()
{
    if (m_reported)
        return false;
    m_reported = true;
    return true;
}

void LessoraShareWindowController::reportFailure(const std::optional<QRXError> &error)
{
    // Polling stops even when the outcome was already claimed, so no further progress follows a
    // failure.
    stopTimer();
    if (m_progressDelegate && claimOutcome())
        m_progressDelegate->shareFailedForProfile(m_profile, m_captureInfo, error);
}

void LessoraShareWindowController::share(const Location &selectedLocation)
{
    share(selectedLocation.baseUrl);
}

void LessoraShareWindowController::share(const std::optional<QString> &destinationString)
{
    const std::optional<QUrl> destination = parsedURL(destinationString);
    // Callers without a destination pass nullopt on purpose and rely on this branch to report it.
    if (!destination) {
        reportFailure(LessoraAPI::urlError(lessora::kURLErrorBadURL));
        return;
    }
    // The lookup may answer after the controller has been replaced or destroyed; the pointer is
    // then null and the answer is dropped.
    const QPointer<LessoraShareWindowController> self(this);
    LessoraAPI::getInstanceInformation(
        QRXCloudServices::activeAccount(), *destination,
        [self](std::optional<QList<LessoraInstance>> instances, std::optional<QRXError> error) {
            QRXMainQueue::async([self, instances, error] {
                // A share cancelled meanwhile has had its outcome: it starts no upload.
                if (!self || self->m_wasCanceled || self->m_reported)
                    return;
                if (!instances || instances->isEmpty()) {
                    self->reportFailure(error);
                    return;
                }
                // If the lookup returns several instances, the first one is used, and its ClientId
                // labels the upload.
                self->m_instance = instances->first();
                self->startUpload();
            });
        });
}

void LessoraShareWindowController::startUpload()
{
    if (!m_profile || !m_captureInfo || !m_instance)
        return;
    const QUrl file = m_captureInfo->fileURL();
    const QRXStorageServicePtr storage = QRXCloudServices::storage();
    if (file.isEmpty() || !storage) {
        reportFailure(QRXError::withDescription(QString(), -1, lessora::tr("Unable to share")));
        return;
    }
    if (m_progressDelegate)
        m_progressDelegate->shareUpdateProgress(0.01f, m_profile, m_captureInfo, 0, 0);
    // The fourth argument joins a fixed prefix and the instance's ClientId, so a ClientId of "42"
    // gives "clientid_42".
    m_upload = storage->uploadFromFile(file, std::nullopt, std::nullopt,
                                       QStringLiteral(NEVER_TRANSLATE("clientid_")) + m_instance->ClientId, false, true);
    if (!m_upload) {
        reportFailure(QRXError::withDescription(QString(), -1, lessora::tr("Unable to share")));
        return;
    }
    beginUploadPolling();
}

void LessoraShareWindowController::beginUploadPolling()
{
    auto *timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &LessoraShareWindowController::pollUploadProgress);
    timer->start();
    // Held by QPointer, which becomes null when the timer is deleted, so stopTimer can be called
    // repeatedly from the cancel, completion and failure paths.
    m_uploadPollingTimer = timer;
}

void LessoraShareWindowController::stopTimer()
{
    if (m_uploadPollingTimer) {
        m_uploadPollingTimer->stop();
        delete m_uploadPollingTimer;
    }
}

void LessoraShareWindowController::pollUploadProgress()
{
    if (!m_profile || !m_upload)
        return;
    // Progress goes out before the state is examined, so the delegate gets the last fraction ahead
    // of the final outcome.
    if (m_progressDelegate)
        m_progressDelegate->shareUpdateProgress(float(m_upload->fractionCompleted()), m_profile, m_captureInfo, 0, 0);
    const quint32 state = m_upload->state();
    // Failed and cancelled uploads both arrive as false, and uploadCompleted tells them apart by
    // its own flag. Any other state leaves the timer running for the next poll.
    if (state == QRXStorageUpload::StateFinished)
        uploadCompleted(true);
    else if (state == QRXStorageUpload::StateFailed || state == QRXStorageUpload::StateCancelled)
        uploadCompleted(false);
}

void LessoraShareWindowController::uploadCompleted(bool success)
{
    stopTimer();
    // Tested before everything else, so a cancelled share is not reported as a failure and creates
    // no media record, even if the upload had finished.
    if (m_wasCanceled) {
        sendCancelMessage();
        endWindow();
        return;
    }
    // The address is worked out from the profile again, not remembered from the string given to
    // share().
    std::optional<QUrl> baseURL;
    if (m_profile && m_profile->isQuickShare()) {
        baseURL = parsedURL(quickShareDestination().toString());
    } else if (m_profile) {
        const std::optional<Location> selected = m_profile->selectedLocation();
        baseURL = parsedURL(selected ? selected->baseUrl : std::nullopt);
    }
    // The code below depends on these checks: the failure branch reads m_upload, and createMedia
    // uses both the upload and the capture without testing them.
    if (!m_upload || !m_captureInfo || !m_profile || !baseURL) {
        reportFailure(LessoraAPI::urlError(lessora::kURLErrorBadURL));
        return;
    }
    if (!success) {
        reportFailure(m_upload->error());
        return;
    }
    createMedia(*baseURL);
}

void LessoraShareWindowController::createMedia(const QUrl &baseURL)
{
    const QVariantMap info = m_captureInfo->profileSpecificInfo();
    LessoraCreateMediaRequest request;
    request.title = m_captureInfo->title();
    // The description is left unset when the capture carries no string for it, as happens when
    // shareAction was not used and nobody else supplied one.
    request.Description = stringValue(info, descriptionKey());
    request.mediaFileId = m_upload->remoteFileID();
    const QRXProductInfo productInfo(stringValue(info, productKey()), stringValue(info, productVersionKey()));

    const QPointer<LessoraShareWindowController> self(this);
    LessoraAPI::createLessoraMedia(
        QRXCloudServices::activeAccount(), baseURL, productInfo, request,
        [self, baseURL](std::optional<LessoraMedia> media, std::optional<QRXError> error) {
            QRXMainQueue::async([self, baseURL, media, error] {
                if (!self)
                    return;
                // A media record without a Hash counts as a failure, because the link is the base
                // address with the Hash appended as a path component.
                if (media && media->Hash)
                    self->reportSuccess(LessoraAPI::appendingPathComponent(baseURL, *media->Hash));
                else
                    self->reportFailure(error);
            });
        });
}

void LessoraShareWindowController::reportSuccess(const QUrl &link)
{
    // A share cancelled while its media record was being created has already claimed the outcome,
    // so neither clipboard nor capture is changed. Unlike in reportFailure, the claim does not
    // depend on a delegate: the link is copied even without one.
    if (!claimOutcome())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The fully encoded form keeps spaces and other special characters percent-encoded, so the
    // pasted link stays in one piece.
    clipboard->setText(link.toString(QUrl::FullyEncoded));
    // Set before the delegate is called, so the host can read the link from the capture in its
    // completion handler.
    m_captureInfo->setUploadURL(link);
    if (m_progressDelegate)
        m_progressDelegate->shareCompletedSuccessfullyForProfile(
            m_profile, m_captureInfo, QRXAttributedString(lessora::tr("The link to your capture is ready to be pasted")));
}

void LessoraShareWindowController::cancelUpload()
{
    stopTimer();
    // Set before the upload is cancelled and before uploadCompleted runs, which takes its
    // cancellation branch because of it. The flag also stops an instance lookup still under way
    // from starting an upload, so cancelling works when m_upload is null.
    m_wasCanceled = true;
    if (m_upload)
        m_upload->cancel();
    uploadCompleted(false);
}

} // namespace qrx
