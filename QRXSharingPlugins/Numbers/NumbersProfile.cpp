/*
 * Creates profiles for the Numbers output; a missing dictionary is replaced by an empty one, and
 * its content is not read.
 */
#include "NumbersProfile.h"

namespace qrx {

QRX_DEFINE_CLASS(NumbersProfile)

std::shared_ptr<NumbersProfile> NumbersProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<NumbersProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<NumbersProfile> NumbersProfile::defaultProfile()
{
    return std::make_shared<NumbersProfile>();
}

} // namespace qrx
