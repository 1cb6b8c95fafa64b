/*
 * Runs the options window shown before an upload: it fills the fields from the upload info and the
 * profile, writes edits back to them and reports the outcome to the delegate. The shared upload
 * info carries the result, since typing and browsing change it in place and the delegate calls
 * have no arguments. Upload and Cancel both end in closeWindowWithResult(), whose m_closed flag is
 * not cleared again, so one object serves one showing. The delegate has to be set before the
 * window closes, or the outcome goes unreported.
 */
#include "DropboxShareWindowController.h"

#include "DropboxBrowser.h"
#include "DropboxProfile.h"
#include "DropboxStrings.h"
#include "DropboxViewController.h"
#include "ui_DropboxShareWindowController.h"

#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>

namespace qrx {

DropboxShareWindowController::DropboxShareWindowController(const QString &windowName,
                                                           const std::shared_ptr<DropboxProfile> &profile,
                                                           const std::shared_ptr<DropboxUploadInfo> &info)
    : m_ui(std::make_unique<Ui::DropboxShareWindowController>()), m_profile(profile), m_info(info), m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setObjectName(windowName);
    m_window->setWindowTitle(dropbox::tr("Upload to Dropbox"));
    m_ui->fileNameLabel->setText(dropbox::tr("File name:"));
    m_ui->folderLabel->setText(dropbox::tr("Folder:"));
    m_ui->browseButton->setText(dropbox::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(dropbox::tr("Show options before every upload"));
    m_ui->cancelButtonRight->setText(dropbox::tr("Cancel"));
    m_ui->uploadButtonRight->setText(dropbox::tr("Upload"));
    connect(m_ui->uploadButtonRight, &QPushButton::clicked, this, &DropboxShareWindowController::shareToDropbox);
    connect(m_ui->cancelButtonRight, &QPushButton::clicked, this, &DropboxShareWindowController::cancel);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &DropboxShareWindowController::browse);
    connect(m_ui->fileNameField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_info)
            m_info->fileName = text;
        m_ui->uploadButtonRight->setEnabled(shareButtonEnabled());
        Q_EMIT shareButtonEnabledChanged(shareButtonEnabled());
    });
    // Closing the window by its title bar is a cancel.
    connect(m_window, &QDialog::rejected, this, &DropboxShareWindowController::cancel);
    // Comes after the connections, so a name filled in here already passes through the textChanged
    // handler above.
    windowDidLoad();
}

DropboxShareWindowController::~DropboxShareWindowController() = default;

void DropboxShareWindowController::windowDidLoad()
{
    if (m_info) {
        m_ui->fileNameField->setText(m_info->fileName);
        showFolder(m_info->folderName);
    }
    if (m_profile)
        m_ui->askForFilenameCheckbox->setChecked(m_profile->openDialogPref());
    // Needed besides the textChanged handler: setting an empty name on an empty field, or having
    // no upload info, sends no signal.
    m_ui->uploadButtonRight->setEnabled(shareButtonEnabled());
}

void DropboxShareWindowController::showFolder(const std::optional<QString> &path)
{
    m_ui->folderNameField->setText(dropboxFolderLabel(path));
}

void DropboxShareWindowController::showWindow()
{
    QRXSharingWindowPresenter::presentCentred(m_window);
}

bool DropboxShareWindowController::shareButtonEnabled() const
{
    if (!m_info)
        return false;
    const QString name = m_info->fileName;
    qsizetype start = 0;
    qsizetype end = name.size();
    // Narrows the range from both ends and leaves the stored name untrimmed. A space, "a" and a
    // tab end with start 1 and end 2, which is accepted; two spaces end with 2 and 2, which is
    // refused.
    while (start < end && (name.at(start) == QLatin1Char(' ') || name.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (name.at(end - 1) == QLatin1Char(' ') || name.at(end - 1) == QLatin1Char('\t')))
        --end;
    return end > start;
}

void DropboxShareWindowController::shareToDropbox()
{
    // The slot is public, so it can be called while the button is disabled.
    if (!shareButtonEnabled())
        return;
    const bool askAgain = m_ui->askForFilenameCheckbox->isChecked();
    closeWindowWithResult(1);
    if (m_profile)
        m_profile->setOpenDialogPref(askAgain);
}

void DropboxShareWindowController::cancel()
{
    // Has to precede the reset: a rejected signal after Upload would otherwise drop the info that
    // info() still returns.
    if (m_closed)
        return;
    m_info.reset();
    closeWindowWithResult(0);
}

void DropboxShareWindowController::closeWindowWithResult(int result)
{
    if (m_closed)
        return;
    // Set before the delegate is called, so a call back into cancel() or this method during the
    // report does nothing.
    m_closed = true;
    m_window->hide();
    if (!m_delegate)
        return;
    if (result == 1)
        m_delegate->dropboxShareWindowShare();
    else
        m_delegate->dropboxShareWindowCancel();
}

void DropboxShareWindowController::browse()
{
    const std::optional<DropboxBrowserFolder::Ptr> chosen = DropboxBrowser::runModalBrowse(m_profile);
    if (!chosen || !*chosen)
        return;
    const QString path = (*chosen)->metadata().pathDisplay;
    // The root has an empty display path and is kept as an unset folder. The choice also becomes
    // the profile's default at once, so a later Cancel does not undo it, unlike the checkbox,
    // which is stored on Upload.
    const std::optional<QString> folder = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    if (m_info)
        m_info->folderName = folder;
    if (m_profile)
        m_profile->setDefaultFolderName(folder);
    showFolder(folder);
}

} // namespace qrx
