/*
 * Makes Keynote profiles from a dictionary or with default values; an unset dictionary is treated
 * as an empty one.
 */
#include "KeynoteProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(KeynoteProfile)

std::shared_ptr<KeynoteProfile> KeynoteProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<KeynoteProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<KeynoteProfile> KeynoteProfile::defaultProfile()
{
    return std::make_shared<KeynoteProfile>();
}

} // namespace qrx
