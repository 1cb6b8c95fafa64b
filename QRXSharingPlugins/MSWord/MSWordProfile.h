#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Microsoft Word output's profile: its guid alone (the output has no settings).
class MSWordProfile : public QRXDocumentOutputProfile
{
    QRX_OBJECT(MSWordProfile)

public:
    MSWordProfile() = default;
    // The dictionary holds nothing the profile reads.
    explicit MSWordProfile(const QVariantMap &) {}

    static std::shared_ptr<MSWordProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<MSWordProfile> defaultProfile();
};

} // namespace qrx
