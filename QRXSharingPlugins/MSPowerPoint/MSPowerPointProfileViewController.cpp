/*
 * Sets up the PowerPoint settings view: it builds the form, labels its two radio buttons and hands
 * them to the base class.
 */
#include "MSPowerPointProfileViewController.h"

#include "MSPowerPointProfile.h"
#include "MSPowerPointStrings.h"
#include "ui_MSPowerPointProfileViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(MSPowerPointProfileViewController)

MSPowerPointProfileViewController::MSPowerPointProfileViewController(const QRXProfilePtr &profile)
    : m_ui(std::make_unique<Ui::MSPowerPointProfileViewController>())
{
    setProfile(profile);
    auto *view = new QWidget;
    m_ui->setupUi(view);
    m_ui->currentSlideRadioButton->setText(mspowerpoint::tr("Put the capture on the current slide"));
    m_ui->addSlideRadioButton->setText(mspowerpoint::tr("Add a new slide for the capture"));
    // Button order matters: current slide first, new slide second.
    setView(view, m_ui->currentSlideRadioButton, m_ui->addSlideRadioButton);
}

// Defined here, where the generated form class is complete, as unique_ptr needs to delete it.
MSPowerPointProfileViewController::~MSPowerPointProfileViewController() = default;

std::shared_ptr<MSPowerPointProfile> MSPowerPointProfileViewController::msPowerPointProfile() const
{
    // Null when the profile is of another type.
    return std::dynamic_pointer_cast<MSPowerPointProfile>(slideOptionProfile());
}

} // namespace qrx
