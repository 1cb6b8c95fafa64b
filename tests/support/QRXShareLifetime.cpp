/*
 * Polls weak references through the shared event-loop wait until the watched objects are
 * destroyed.
 */
#include "QRXShareLifetime.h"

#include "QRXTestEnvironment.h"

namespace qrx::test {

bool QRXShareLifetime::allGone(int timeoutMs) const
{
    return waitUntil([this] { return m_profile.expired() && m_capture.expired() && m_delegate.expired(); }, timeoutMs);
}

} // namespace qrx::test
