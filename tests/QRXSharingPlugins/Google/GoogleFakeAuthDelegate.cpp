/*
 * Holds the QRX_DEFINE_CLASS that goes with the header's QRX_OBJECT.
 */
#include "GoogleTestFixture.h"

namespace qrx::test {

QRX_DEFINE_CLASS(GoogleFakeAuthDelegate)

} // namespace qrx::test
