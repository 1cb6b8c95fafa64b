#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Pages output's profile: its guid alone (the output has no settings).
class PagesProfile : public QRXDocumentOutputProfile
{
    QRX_OBJECT(PagesProfile)

public:
    PagesProfile() = default;
    // The dictionary holds nothing the profile reads.
    explicit PagesProfile(const QVariantMap &) {}

    static std::shared_ptr<PagesProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<PagesProfile> defaultProfile();
};

} // namespace qrx
