/*
 * Makes PowerPoint profiles, with the slide option taken from a dictionary when there is one and
 * an empty map otherwise.
 */
#include "MSPowerPointProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(MSPowerPointProfile)

std::shared_ptr<MSPowerPointProfile> MSPowerPointProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<MSPowerPointProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<MSPowerPointProfile> MSPowerPointProfile::defaultProfile()
{
    return std::make_shared<MSPowerPointProfile>();
}

} // namespace qrx
