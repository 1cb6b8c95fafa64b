/*
 * Builds the settings view, two radio buttons for the slide choice, and hands it to the base class
 * after the profile.
 */
#include "KeynoteProfileViewController.h"

#include "KeynoteProfile.h"
#include "KeynoteStrings.h"
#include "ui_KeynoteProfileViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(KeynoteProfileViewController)

KeynoteProfileViewController::KeynoteProfileViewController(const QRXProfilePtr &profile)
    : m_ui(std::make_unique<Ui::KeynoteProfileViewController>())
{
    setProfile(profile);
    auto *view = new QWidget;
    m_ui->setupUi(view);
    m_ui->currentSlideRadioButton->setText(keynote::tr("Put the capture on the current slide"));
    m_ui->addSlideRadioButton->setText(keynote::tr("Insert a new slide after the current one"));
    // The buttons are passed in the order of the slide options: 0 the current slide, 1 a new one.
    setView(view, m_ui->currentSlideRadioButton, m_ui->addSlideRadioButton);
}

KeynoteProfileViewController::~KeynoteProfileViewController() = default;

std::shared_ptr<KeynoteProfile> KeynoteProfileViewController::keynoteProfile() const
{
    // Null when the base class holds no profile or one of another type.
    return std::dynamic_pointer_cast<KeynoteProfile>(slideOptionProfile());
}

} // namespace qrx
