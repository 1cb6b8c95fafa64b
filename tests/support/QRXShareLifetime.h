#pragma once

#include "QRXTestEnvironment.h"

#include <memory>

namespace qrx::test {

// Watches the objects one share was given (its profile, capture info and progress delegate)
// without keeping them: once the share has ended and everything that owned them let go, nothing
// the share left behind may keep them alive.
class QRXShareLifetime
{
public:
    template <class Profile, class Capture, class Delegate>
    void watch(const std::shared_ptr<Profile> &profile, const std::shared_ptr<Capture> &capture,
               const std::shared_ptr<Delegate> &delegate)
    {
        m_profile = profile;
        m_capture = capture;
        m_delegate = delegate;
    }

    // Runs the event loop until all three are gone; false when one still lives after the wait.
    bool allGone(int timeoutMs = kDefaultWaitMs) const;

private:
    std::weak_ptr<const void> m_profile;
    std::weak_ptr<const void> m_capture;
    std::weak_ptr<const void> m_delegate;
};

} // namespace qrx::test
