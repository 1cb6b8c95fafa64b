/*
 * Runs the modal dialog in which the user checks one upload before it starts, editing the shared
 * upload info in place. The constructor wires the widgets and fills them, then runModal() blocks
 * until a button or the window frame closes the dialog. Upload leaves the edited info for the
 * caller to read, while Cancel drops this controller's reference, so info() is null afterwards. A
 * folder change goes through updateForFolderID(), which writes to the profile, the upload info and
 * the field together.
 */
#include "GoogleDriveShareWindowController.h"

#include "GoogleDriveAPIUploader.h"
#include "GoogleDriveProfile.h"
#include "GoogleDriveStrings.h"
#include "ui_GoogleDriveShareWindowController.h"

#include <QRXSharing/Google/GoogleAlert.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QDialog>
#include <QPointer>

namespace qrx {

GoogleDriveShareWindowController::GoogleDriveShareWindowController(const QString &windowName,
                                                                   GoogleDriveUploadInfoPtr uploadInfo,
                                                                   std::shared_ptr<GoogleDriveProfile> profile,
                                                                   QString folderName)
    : m_ui(std::make_unique<Ui::GoogleDriveShareWindowController>())
    , m_info(std::move(uploadInfo))
    , m_profile(std::move(profile))
    , m_folderName(std::move(folderName))
    , m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setObjectName(windowName);
    m_window->setWindowTitle(googledrive::tr("Upload to Google Drive"));
    m_ui->accountLabel->setText(googledrive::tr("Account:"));
    m_ui->titleLabel->setText(googledrive::tr("File name:"));
    m_ui->folderLabel->setText(googledrive::tr("Folder:"));
    m_ui->browseButton->setText(googledrive::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(googledrive::tr("Show this window before every upload"));
    m_ui->cancelButtonRight->setText(googledrive::tr("Cancel"));
    m_ui->uploadButtonRight->setText(googledrive::tr("Upload"));
    connect(m_ui->uploadButtonRight, &QPushButton::clicked, this, &GoogleDriveShareWindowController::shareToDrive);
    connect(m_ui->cancelButtonRight, &QPushButton::clicked, this, &GoogleDriveShareWindowController::cancel);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &GoogleDriveShareWindowController::browse);
    // The file-name field edits the upload info's title; the Upload button follows it.
    connect(m_ui->titleField, &QLineEdit::textChanged, this, [this](const QString &text) {
        // cancel() resets m_info while the widgets live on, so a later text change may find none.
        if (m_info)
            m_info->fileTitle = text;
        tickleShareButtonState();
    });
    // Connected before windowDidLoad(), because the button learns its first state only through
    // this signal.
    connect(this, &GoogleDriveShareWindowController::shareButtonEnabledChanged, m_ui->uploadButtonRight,
            &QPushButton::setEnabled);
    // Closing the window any other way is a Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        // done(0) also emits rejected(), so without this flag cancel() would call itself again
        // through closeWindowWithResult().
        if (!m_closing)
            cancel();
    });
    // Comes last so that the texts it sets already reach the handlers above.
    windowDidLoad();
}

// Defined here, where the Ui class is complete; the header only forward-declares it and unique_ptr
// needs the full type to delete it.
GoogleDriveShareWindowController::~GoogleDriveShareWindowController() = default;

void GoogleDriveShareWindowController::windowDidLoad()
{
    m_ui->userEmail->setText(m_profile ? m_profile->userEmail().value_or(QString()) : QString());
    m_ui->folderNameField->setText(m_folderName);
    // This emits textChanged only if the text differs from what the field holds. An empty title in
    // an empty field emits nothing, hence the explicit tickleShareButtonState() below.
    m_ui->titleField->setText(m_info ? m_info->fileTitle : QString());
    m_ui->askForFilenameCheckbox->setChecked(m_profile && m_profile->openDialogPref());
    tickleShareButtonState();
    // Without a usable folder shareToDrive() would refuse the upload, so the root is looked up in
    // the background as a starting choice.
    if (folderNilOrBad())
        attemptSwitchToRootID();
}

int GoogleDriveShareWindowController::runModal()
{
    return m_window->exec();
}

bool GoogleDriveShareWindowController::shareButtonEnabled() const
{
    // A title of blanks only, such as "  ", trims to nothing and disables Upload. The trimming is
    // for this test alone; the stored title keeps its spaces.
    return m_info && !m_info->fileTitle.trimmed().isEmpty();
}

void GoogleDriveShareWindowController::tickleShareButtonState()
{
    Q_EMIT shareButtonEnabledChanged(shareButtonEnabled());
}

bool GoogleDriveShareWindowController::folderNilOrBad() const
{
    // A missing profile counts as a bad folder, so Upload then brings up the alert instead of
    // closing the window.
    return !m_profile || m_profile->folderIDIsInvalid();
}

void GoogleDriveShareWindowController::attemptSwitchToRootID()
{
    // The answer may come after the controller is destroyed; the QPointer is null by then and the
    // update is dropped.
    QPointer<GoogleDriveShareWindowController> self(this);
    GoogleDriveAPIUploader::sharedUploader().rootFolderWithCompletionHandler(
        [self](std::optional<QString> id, QString name, std::optional<QRXError> error) {
            // On failure the window stays as it is, and the user can still pick a folder with
            // Browse.
            if (error || !id)
                return;
            // updateForFolderID() touches widgets, so it is queued for the main thread, and the
            // pointer is tested there, just before use.
            QRXMainQueue::async([self, id = *id, name] {
                if (self)
                    self->updateForFolderID(id, name);
            });
        });
}

void GoogleDriveShareWindowController::updateForFolderID(const QString &folderID, const QString &folderName)
{
    // The choice becomes the profile's default at once and remains so even if the window is then
    // cancelled.
    if (m_profile)
        m_profile->setDefaultFolderID(folderID);
    if (m_info)
        m_info->folderID = folderID;
    m_ui->folderNameField->setText(folderName);
    tickleShareButtonState();
}

void GoogleDriveShareWindowController::browse()
{
    if (const std::optional<GoogleDriveFolder> folder =
            GoogleDriveAPIUploader::sharedUploader().showFolderBrowserWithProfile(m_profile, m_window))
        updateForFolderID(folder->id, folder->name);
}

void GoogleDriveShareWindowController::shareToDrive()
{
    // Tested before closing, so the window stays open for another choice after the alert.
    if (folderNilOrBad()) {
        alertUserToPickFolder();
        return;
    }
    // Closing only hides the dialog; its widgets still exist, so the checkbox can be read
    // afterwards.
    closeWindowWithResult(1);
    if (m_profile)
        m_profile->setOpenDialogPref(m_ui->askForFilenameCheckbox->isChecked());
}

void GoogleDriveShareWindowController::cancel()
{
    // Only this reference goes; other holders of the upload info keep theirs.
    m_info.reset();
    closeWindowWithResult(0);
}

void GoogleDriveShareWindowController::closeWindowWithResult(int result)
{
    // Must be set before done(), which emits rejected() from inside the call when the result is 0.
    m_closing = true;
    m_window->done(result);
    m_window->hide();
}

void GoogleDriveShareWindowController::alertUserToPickFolder()
{
    // The alert runs from the queue, after the click handler has returned, and the window could be
    // gone by then.
    QPointer<QDialog> window = m_window.get();
    QRXMainQueue::async([window] {
        GoogleAlert{googledrive::tr("Please select a folder before uploading."), QString(), {googledrive::tr("OK")}}.run(window);
    });
}

} // namespace qrx
