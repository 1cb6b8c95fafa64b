#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Microsoft PowerPoint output's profile: the guid and the slide the capture goes on (0 the current
// slide, 1 a new slide).
class MSPowerPointProfile : public QRXSlideOptionProfile
{
    QRX_OBJECT(MSPowerPointProfile)

public:
    MSPowerPointProfile() = default;
    explicit MSPowerPointProfile(const QVariantMap &dictionary) : QRXSlideOptionProfile(dictionary) {}

    static std::shared_ptr<MSPowerPointProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<MSPowerPointProfile> defaultProfile();
};

} // namespace qrx
