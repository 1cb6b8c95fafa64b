/*
 * Creates profiles for the Pages output; without a dictionary an empty one is used, and neither is
 * read.
 */
#include "PagesProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(PagesProfile)

std::shared_ptr<PagesProfile> PagesProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<PagesProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<PagesProfile> PagesProfile::defaultProfile()
{
    return std::make_shared<PagesProfile>();
}

} // namespace qrx
