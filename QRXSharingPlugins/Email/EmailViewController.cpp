/*
 * Keeps three copies of one setting in step: the member, the profile and the check box. Changes
 * from the user and from code both go through setEmbedCapture(), which updates all three.
 */
#include "EmailViewController.h"

#include "EmailProfile.h"
#include "EmailStrings.h"
#include "ui_EmailViewController.h"

#include <QSignalBlocker>

namespace qrx {

QRX_DEFINE_CLASS(EmailViewController)

EmailViewController::EmailViewController(const QRXProfilePtr &profile)
    : m_ui(std::make_unique<Ui::EmailViewController>())
{
    // m_view is still empty here, so setEmbedCapture() leaves the check box alone; it gets its
    // state below, before its signal is connected.
    setProfile(profile);
    m_view = new QWidget;
    m_ui->setupUi(m_view);
    m_ui->embedCaptureCheckBox->setText(email::tr("Paste captures into the message instead of attaching them"));
    m_ui->embedCaptureCheckBox->setChecked(m_embedCapture);
    connect(m_ui->embedCaptureCheckBox, &QCheckBox::toggled, this, &EmailViewController::setEmbedCapture);
}

EmailViewController::~EmailViewController() = default;

QRXProfilePtr EmailViewController::profile()
{
    return m_profile;
}

void EmailViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = std::dynamic_pointer_cast<EmailProfile>(profile);
    if (!m_profile)
        m_profile = std::make_shared<EmailProfile>();
    setEmbedCapture(m_profile->embedCapture());
}

void EmailViewController::setEmbedCapture(bool embed)
{
    m_embedCapture = embed;
    if (m_profile)
        m_profile->setEmbedCapture(embed);
    if (m_view) {
        // Without the blocker, setChecked() would emit toggled and call this method again.
        const QSignalBlocker blocker(m_ui->embedCaptureCheckBox);
        m_ui->embedCaptureCheckBox->setChecked(embed);
    }
}

} // namespace qrx
