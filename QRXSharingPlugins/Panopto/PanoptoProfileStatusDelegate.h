#pragma once

namespace qrx {

// Hears the sign-in state each time the Panopto sign-in panel refreshes.
class PanoptoProfileStatusDelegate
{
public:
    virtual ~PanoptoProfileStatusDelegate() = default;
    virtual void loginStatusChanged(bool loggedIn) = 0;
};

} // namespace qrx
