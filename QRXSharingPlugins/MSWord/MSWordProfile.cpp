/*
 * Makes Word profiles; a missing dictionary and an empty one give the same result.
 */
#include "MSWordProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(MSWordProfile)

std::shared_ptr<MSWordProfile> MSWordProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<MSWordProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<MSWordProfile> MSWordProfile::defaultProfile()
{
    return std::make_shared<MSWordProfile>();
}

} // namespace qrx
