/*
 * Expands the class-definition macro for the recording delegate in one translation unit.
 */
#include "ClipharborTestSupport.h"

namespace qrx::test {

QRX_DEFINE_CLASS(RecordingAuthDelegate)

} // namespace qrx::test
