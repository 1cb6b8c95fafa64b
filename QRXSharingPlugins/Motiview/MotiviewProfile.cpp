/*
 * Makes profiles for the Motiview output; the dictionary's contents are ignored, so both factories
 * give a profile with an empty guid.
 */
#include "MotiviewProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(MotiviewProfile)

MotiviewProfile::MotiviewProfile(const QVariantMap &)
{
}

std::shared_ptr<MotiviewProfile> MotiviewProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<MotiviewProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<MotiviewProfile> MotiviewProfile::defaultProfile()
{
    return std::make_shared<MotiviewProfile>();
}

} // namespace qrx
