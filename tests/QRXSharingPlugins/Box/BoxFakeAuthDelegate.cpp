/*
 * Expands the class-definition macro for the fake delegate once, outside its header.
 */
#include "BoxFakeAuthDelegate.h"

namespace qrx::test {

QRX_DEFINE_CLASS(BoxFakeAuthDelegate)

} // namespace qrx::test
