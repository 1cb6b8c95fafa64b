#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Numbers output's profile: its guid alone (the output has no settings).
class NumbersProfile : public QRXDocumentOutputProfile
{
    QRX_OBJECT(NumbersProfile)

public:
    NumbersProfile() = default;
    // The dictionary holds nothing the profile reads.
    explicit NumbersProfile(const QVariantMap &) {}

    static std::shared_ptr<NumbersProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<NumbersProfile> defaultProfile();
};

} // namespace qrx
