#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

class QWidget;

namespace qrx {

// An output's settings view. A controller class has a constructor taking the profile
// (initWithProfile) and, for outputs with sign-in buttons, one taking the profile and the host's
// authentication delegate (initWithProfile:authDelegate:); the output manager uses the second
// when the class has it.
//
// The controller owns its view until the host embeds it; the view may outlive neither.
class QRXSHARING_EXPORT QRXSharingProfileViewControllerProtocol : public virtual QRXObject
{
public:
    // The view the host embeds in its preferences.
    virtual QWidget *prefsView() = 0;
    virtual void showHelp() = 0;
    // The control to focus first, or nullptr.
    virtual QWidget *initialFirstResponder() = 0;
    // The edited profile, with the view's pending edits applied.
    virtual QRXProfilePtr profile() = 0;
    // Shows another profile in the view.
    virtual void setProfile(const QRXProfilePtr &profile) = 0;

    // Held weakly. Controllers without sign-in keep none.
    virtual QRXAuthDelegatePtr authDelegate() const { return {}; }
    virtual void setAuthDelegate(const QRXAuthDelegatePtr &) {}
};

} // namespace qrx
