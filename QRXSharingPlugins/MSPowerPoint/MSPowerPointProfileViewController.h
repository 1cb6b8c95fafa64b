/*
 * Declares the settings view that offers the PowerPoint slide choice, built on a shared two-option
 * base class.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXSlideOptionViewController.h>

namespace Ui {
// A forward declaration is enough for the unique_ptr member, provided the destructor is defined
// where the type is complete.
class MSPowerPointProfileViewController;
}

namespace qrx {

class MSPowerPointProfile;

// The PowerPoint output's settings: the current slide or a new slide.
class MSPowerPointProfileViewController : public QRXSlideOptionViewController
{
    QRX_OBJECT(MSPowerPointProfileViewController)

public:
    explicit MSPowerPointProfileViewController(const QRXProfilePtr &profile);
    ~MSPowerPointProfileViewController() override;

    std::shared_ptr<MSPowerPointProfile> msPowerPointProfile() const;
    // The reference is valid only as long as this controller.
    Ui::MSPowerPointProfileViewController &ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::MSPowerPointProfileViewController> m_ui;
};

} // namespace qrx
