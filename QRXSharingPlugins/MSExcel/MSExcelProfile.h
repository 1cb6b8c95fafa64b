#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Microsoft Excel output's profile: its guid alone (the output has no settings).
class MSExcelProfile : public QRXDocumentOutputProfile
{
    QRX_OBJECT(MSExcelProfile)

public:
    MSExcelProfile() = default;
    // The dictionary holds nothing the profile reads.
    explicit MSExcelProfile(const QVariantMap &) {}

    static std::shared_ptr<MSExcelProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<MSExcelProfile> defaultProfile();
};

} // namespace qrx
