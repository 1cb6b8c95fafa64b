/*
 * Makes Excel profiles from an optional dictionary or from nothing; an absent dictionary is
 * treated as an empty one.
 */
#include "MSExcelProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(MSExcelProfile)

std::shared_ptr<MSExcelProfile> MSExcelProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<MSExcelProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<MSExcelProfile> MSExcelProfile::defaultProfile()
{
    return std::make_shared<MSExcelProfile>();
}

} // namespace qrx
