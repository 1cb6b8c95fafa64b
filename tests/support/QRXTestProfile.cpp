/*
 * Builds profiles from optional settings and turns them back into a dictionary holding just the
 * name.
 */
#include "QRXTestProfile.h"

#include <QRXSharing/Platform/QRXClassRegistry.h>

namespace qrx::test {

QRX_DEFINE_CLASS(QRXTestProfile)

QRXTestProfile::QRXTestProfile(const QVariantMap &dictionary)
    : name(dictionary.value(QStringLiteral("name")).toString())
{
}

std::shared_ptr<QRXTestProfile> QRXTestProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // A true "refuse" entry lets a test provoke a failed creation; a missing key reads as false.
    if (dictionary && dictionary->value(QStringLiteral("refuse")).toBool())
        return nullptr;
    // Without a dictionary the name stays empty, so the profile exists but is not valid.
    return std::make_shared<QRXTestProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<QRXTestProfile> QRXTestProfile::defaultProfile()
{
    auto profile = std::make_shared<QRXTestProfile>();
    profile->name = QStringLiteral("default");
    return profile;
}

void QRXTestProfile::registerClass()
{
    QRXClassRegistry::shared().registerClass(staticClass());
}

QVariantMap QRXTestProfile::serializeToDictionary()
{
    return {{QStringLiteral("name"), name}};
}

} // namespace qrx::test
