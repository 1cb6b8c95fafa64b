/*
 * Keeps two radio buttons and the profile's slide option in step. A click writes the button's tag
 * into the profile, while setProfile() and setView() both end in updateUI(), so they may come in
 * either order: the second one finds both halves present and sets the checks.
 */
#include "QRXSlideOptionViewController.h"

#include "QRXDocumentOutputProfile.h"

#include <QAbstractButton>
#include <QWidget>

namespace qrx {

namespace {
const char kTagProperty[] = "tag";
} // namespace

QRXSlideOptionViewController::~QRXSlideOptionViewController() = default;

QRXProfilePtr QRXSlideOptionViewController::profile()
{
    return m_slideOptionProfile;
}

void QRXSlideOptionViewController::setProfile(const QRXProfilePtr &profile)
{
    // A profile of another type casts to null; the buttons then keep their last look and clicks
    // change nothing.
    m_slideOptionProfile = std::dynamic_pointer_cast<QRXSlideOptionProfile>(profile);
    updateUI();
}

void QRXSlideOptionViewController::setView(QWidget *view, QAbstractButton *currentSlideRadioButton,
                                           QAbstractButton *addSlideRadioButton)
{
    m_view = view;
    m_currentSlideRadioButton = currentSlideRadioButton;
    m_addSlideRadioButton = addSlideRadioButton;
    for (QAbstractButton *button : {currentSlideRadioButton, addSlideRadioButton}) {
        // clicked() is not emitted by setChecked(), so updateUI() never writes back into the
        // profile.
        connect(button, &QAbstractButton::clicked, this, [this, button] { slideOptionButtonPressed(button); });
    }
    updateUI();
}

void QRXSlideOptionViewController::updateUI()
{
    updateStateForButton(m_currentSlideRadioButton);
    updateStateForButton(m_addSlideRadioButton);
}

void QRXSlideOptionViewController::updateStateForButton(QAbstractButton *button)
{
    if (!button || !m_slideOptionProfile)
        return;
    // Set one by one, so an option without a button turns both off.
    const bool exclusive = button->autoExclusive();
    // Qt won't uncheck the checked button of an auto-exclusive group, so the flag is off
    // meanwhile. Option 1 leaves tag 0 off and tag 1 on; option 2 leaves both off.
    button->setAutoExclusive(false);
    button->setChecked(button->property(kTagProperty).toInt() == m_slideOptionProfile->slideOption());
    button->setAutoExclusive(exclusive);
}

void QRXSlideOptionViewController::slideOptionButtonPressed(QAbstractButton *sender)
{
    if (sender && m_slideOptionProfile)
        m_slideOptionProfile->setSlideOption(sender->property(kTagProperty).toInt());
}

} // namespace qrx
