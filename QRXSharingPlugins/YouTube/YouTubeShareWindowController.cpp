/*
 * Shows the upload options and turns the user's answer into one call to the delegate. The
 * constructor builds the dialog, connects the buttons and fills the fields from the capture and
 * profile. A privacy click goes into the profile immediately, while the checkbox is stored when
 * the window is answered. Upload and cancel share m_decided, so the first answer counts, and each
 * gives up the delegate as it reports. The delegate must be set before the window is shown.
 */
#include "YouTubeShareWindowController.h"

#include "YouTubeProfile.h"
#include "YouTubeStrings.h"
#include "ui_YouTubeShareWindowController.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>

#include <QButtonGroup>
#include <QFileInfo>

namespace qrx {

YouTubeShareWindowController::YouTubeShareWindowController(const QString &windowName,
                                                           std::shared_ptr<YouTubeProfile> profile,
                                                           QRXCaptureInfoPtr captureInfo)
    : m_ui(std::make_unique<Ui::YouTubeShareWindowController>())
    , m_profile(std::move(profile))
    , m_captureInfo(std::move(captureInfo))
    , m_window(new QDialog)
{
    m_ui->setupUi(m_window);
    m_window->setObjectName(windowName);
    m_window->setWindowTitle(youtube::tr("Upload to YouTube"));
    m_ui->titleLabel->setText(youtube::tr("Title:"));
    m_ui->descriptionLabel->setText(youtube::tr("Description:"));
    m_ui->privacyLabel->setText(youtube::tr("Privacy:"));
    m_ui->publicPrivacy->setText(youtube::tr("Public"));
    m_ui->unlistedPrivacy->setText(youtube::tr("Unlisted"));
    m_ui->privatePrivacy->setText(youtube::tr("Private"));
    m_ui->showDialogButton->setText(youtube::tr("Show this window before every upload"));
    m_ui->cancelButton->setText(youtube::tr("Cancel"));
    m_ui->uploadButton->setText(youtube::tr("Upload"));
    auto *group = new QButtonGroup(m_window);
    group->addButton(m_ui->publicPrivacy, YouTubeProfile::publicAccess);
    group->addButton(m_ui->unlistedPrivacy, YouTubeProfile::unlistedAccess);
    group->addButton(m_ui->privatePrivacy, YouTubeProfile::privateAccess);
    connect(group, &QButtonGroup::buttonClicked, this, &YouTubeShareWindowController::privacySettingChanged);
    connect(m_ui->uploadButton, &QPushButton::clicked, this, &YouTubeShareWindowController::upload);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &YouTubeShareWindowController::cancel);
    // Escape and the window's close button arrive as a rejection and count as Cancel.
    connect(m_window, &QDialog::rejected, this, &YouTubeShareWindowController::cancel);
    // buttonClicked answers user clicks, not setChecked, so filling in the stored privacy does not
    // write it back to the profile.
    awakeFromNib();
}

YouTubeShareWindowController::~YouTubeShareWindowController() = default;

int YouTubeShareWindowController::tagOf(const Ui::YouTubeShareWindowController &ui, const QAbstractButton *button)
{
    if (button == ui.unlistedPrivacy)
        return YouTubeProfile::unlistedAccess;
    if (button == ui.privatePrivacy)
        return YouTubeProfile::privateAccess;
    // Any other button, null included, counts as public.
    return YouTubeProfile::publicAccess;
}

void YouTubeShareWindowController::awakeFromNib()
{
    const QUrl fileURL = m_captureInfo ? m_captureInfo->fileURL() : QUrl();
    // Only the last suffix is removed: "demo.v2.mp4" yields "demo.v2" before displayName. Without
    // a file the field stays empty.
    m_ui->titleField->setText(fileURL.isEmpty() ? QString()
                                                : QRXFileName::displayName(QFileInfo(fileURL.path()).completeBaseName()));
    // The checkbox is the inverse of the profile's flag: ticked means prompting. It is ticked too
    // when there is no profile.
    m_ui->showDialogButton->setChecked(!m_profile || !m_profile->uploadWithoutPrompting());
    const std::optional<qint64> access = m_profile ? m_profile->shareAccess() : std::nullopt;
    // A stored value outside 0 to 2 matches no branch and checks no button here.
    if (!access || *access == YouTubeProfile::publicAccess)
        m_ui->publicPrivacy->setChecked(true);
    else if (*access == YouTubeProfile::unlistedAccess)
        m_ui->unlistedPrivacy->setChecked(true);
    else if (*access == YouTubeProfile::privateAccess)
        m_ui->privatePrivacy->setChecked(true);
}

void YouTubeShareWindowController::showWindow()
{
    QRXSharingWindowPresenter::presentCentred(m_window);
}

void YouTubeShareWindowController::privacySettingChanged(QAbstractButton *sender)
{
    // Takes effect before Upload or Cancel, so a changed privacy stays in the profile even when
    // the share is cancelled.
    if (m_profile)
        m_profile->setShareAccess(tagOf(*m_ui, sender));
}

void YouTubeShareWindowController::storeDialogPref()
{
    if (m_profile)
        m_profile->setUploadWithoutPrompting(!m_ui->showDialogButton->isChecked());
}

void YouTubeShareWindowController::cancel()
{
    // The first answer sets the flag, and a later click or rejection returns here.
    if (std::exchange(m_decided, true))
        return;
    m_window->hide();
    // Cancelling also keeps the checkbox choice.
    storeDialogPref();
    // The delegate (the share handler) keeps this window; it is let go once it has heard.
    if (std::shared_ptr<YouTubeShareWindowDelegate> delegate = std::exchange(m_delegate, nullptr))
        delegate->shareWindowCancelled();
}

void YouTubeShareWindowController::upload()
{
    if (std::exchange(m_decided, true))
        return;
    m_window->hide();
    storeDialogPref();
    // Hiding leaves the fields readable. The local pointer may be the last one to the handler that
    // owns this controller, so no member may be used after this call.
    if (std::shared_ptr<YouTubeShareWindowDelegate> delegate = std::exchange(m_delegate, nullptr))
        delegate->shareWindowShareWithTitle(m_ui->titleField->text(), m_ui->descriptionField->toPlainText());
}

} // namespace qrx
