#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace qrx {

class QRXSlideOptionProfile;

// The settings view of an output that puts captures on slides: two radio buttons, the current
// slide (tag 0) and a new slide (tag 1). A button is on when its tag (its "tag" property) equals
// the profile's slide option; pressing one sets the option to its tag. The output's controller
// builds the view from its own form and hands it over with setView().
class QRXSlideOptionViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT

public:
    ~QRXSlideOptionViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override;
    // Stores the profile (when it is a slide-option profile) and shows its option.
    void setProfile(const QRXProfilePtr &profile) override;

    std::shared_ptr<QRXSlideOptionProfile> slideOptionProfile() const { return m_slideOptionProfile; }

    void updateUI();
    void updateStateForButton(QAbstractButton *button);
    QAbstractButton *currentSlideRadioButton() const { return m_currentSlideRadioButton; }
    QAbstractButton *addSlideRadioButton() const { return m_addSlideRadioButton; }

public Q_SLOTS:
    void slideOptionButtonPressed(QAbstractButton *sender);

protected:
    QRXSlideOptionViewController() = default;
    // Takes ownership of the view (until the host's window takes it down) and shows the profile.
    void setView(QWidget *view, QAbstractButton *currentSlideRadioButton, QAbstractButton *addSlideRadioButton);

private:
    QPointer<QAbstractButton> m_currentSlideRadioButton;
    QPointer<QAbstractButton> m_addSlideRadioButton;
    std::shared_ptr<QRXSlideOptionProfile> m_slideOptionProfile;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
