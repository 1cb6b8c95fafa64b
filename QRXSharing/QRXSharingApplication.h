#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"

namespace qrx {

// What the framework knows of the host application as a whole: its delegate, which answers the
// authentication-flow protocol for windows that are not handed a delegate of their own (a sign-in
// panel inside a share window). The host sets it once it has one; held weakly. Any thread.
class QRXSHARING_EXPORT QRXSharingApplication
{
public:
    static void setDelegate(const QRXAuthDelegatePtr &delegate);
    // The delegate, or none when the host set none or it is gone.
    static QRXAuthDelegatePtr delegate();
};

} // namespace qrx
