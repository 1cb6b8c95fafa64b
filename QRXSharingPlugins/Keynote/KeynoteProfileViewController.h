/*
 * Declares a view controller that is built from a profile and owns its Qt form through a pointer
 * to a forward-declared type.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXSlideOptionViewController.h>

namespace Ui {
class KeynoteProfileViewController;
}

namespace qrx {

class KeynoteProfile;

// The Keynote output's settings: the current slide or a new slide.
class KeynoteProfileViewController : public QRXSlideOptionViewController
{
    QRX_OBJECT(KeynoteProfileViewController)

public:
    explicit KeynoteProfileViewController(const QRXProfilePtr &profile);
    // Defined out of line because deleting m_ui needs the complete form type, which is only
    // forward-declared here.
    ~KeynoteProfileViewController() override;

    std::shared_ptr<KeynoteProfile> keynoteProfile() const;
    Ui::KeynoteProfileViewController &ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::KeynoteProfileViewController> m_ui;
};

} // namespace qrx
