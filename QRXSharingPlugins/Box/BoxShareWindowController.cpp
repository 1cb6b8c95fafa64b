/*
 * Lets the user name the file, choose a folder and decide before an upload. showWindow() fills the
 * fields from the capture and the profile, so both are set beforehand. Share and cancel hide the
 * window and pass the decision to the weakly held delegate, with m_decided letting only the first
 * one through. The browse window works on the same profile and reports back through
 * profileFolderChanged().
 */
#include "BoxShareWindowController.h"

#include "BoxBrowseWindowController.h"
#include "BoxProfile.h"
#include "BoxStrings.h"
#include "ui_BoxShareWindowController.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>

#include <QDialog>
#include <QFileInfo>

namespace qrx {

BoxShareWindowController::BoxShareWindowController()
    : m_ui(std::make_unique<Ui::BoxShareWindowController>())
    , m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(box::tr("Share to Box"));
    m_ui->titleLabel->setText(box::tr("File name:"));
    m_ui->folderLabel->setText(box::tr("Folder:"));
    m_ui->browseButton->setText(box::tr("Browse\u2026"));
    m_ui->askForFilenameCheckbox->setText(box::tr("Ask before every share"));
    m_ui->cancelButton->setText(box::tr("Cancel"));
    m_ui->shareButton->setText(box::tr("Share"));
    connect(m_ui->shareButton, &QPushButton::clicked, this, &BoxShareWindowController::share);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &BoxShareWindowController::cancel);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &BoxShareWindowController::browse);
    // Closing the window by its title bar is a cancel.
    connect(m_window, &QDialog::rejected, this, &BoxShareWindowController::cancel);
}

BoxShareWindowController::~BoxShareWindowController()
{
    // The browse window has this object as its delegate and must not outlive it.
    m_browseWindowController.reset();
}

void BoxShareWindowController::showWindow()
{
    refreshView();
    // The ask-before-share window is never a sheet: a free window above others, centred.
    QRXSharingWindowPresenter::presentCentred(m_window);
}

void BoxShareWindowController::refreshView()
{
    if (!m_profile)
        return;
    // The suggested name comes from the file, without its last suffix: for "/tmp/a.b.png" the base
    // name handed to displayName() is "a.b".
    if (m_captureInfo)
        m_ui->titleField->setText(QRXFileName::displayName(QFileInfo(m_captureInfo->fileURL().path()).completeBaseName()));
    const BoxFolderInfoPtr folder = m_profile->currentFolder();
    m_ui->folderNameField->setText(folder ? folder->name : BoxFolderInfo().name);
    m_ui->askForFilenameCheckbox->setChecked(m_profile->openDialogPref());
}

void BoxShareWindowController::profileFolderChanged()
{
    refreshView();
}

void BoxShareWindowController::share()
{
    if (m_decided)
        return;
    // Set before the window is hidden and the delegate called, so a second click or a later
    // rejected() cannot send another decision.
    m_decided = true;
    if (m_captureInfo)
        m_captureInfo->setTitle(m_ui->titleField->text());
    const bool askAgain = m_ui->askForFilenameCheckbox->isChecked();
    m_window->hide();
    if (auto delegate = m_delegate.lock())
        delegate->windowSharePressed();
    // Applies to later shares: the upload started by this window does not consult the preference.
    // With the box cleared, the next share of this profile uploads without asking.
    if (m_profile)
        m_profile->setOpenDialogPref(askAgain);
}

void BoxShareWindowController::cancel()
{
    if (m_decided)
        return;
    // Leaves the capture's title and the ask-again preference as they were; edits made in the
    // window are dropped.
    m_decided = true;
    m_window->hide();
    if (auto delegate = m_delegate.lock())
        delegate->windowCancelPressed();
}

void BoxShareWindowController::browse()
{
    m_browseWindowController = std::make_unique<BoxBrowseWindowController>();
    m_browseWindowController->setProfile(m_profile);
    m_browseWindowController->setDelegate(this);
    m_browseWindowController->showWindow();
}

} // namespace qrx
