#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/AppleScript/QRXDocumentOutputProfile.h>

#include <optional>

namespace qrx {

// The Keynote output's profile: the guid and the slide the capture goes on (0 the current
// slide, 1 a new slide).
class KeynoteProfile : public QRXSlideOptionProfile
{
    QRX_OBJECT(KeynoteProfile)

public:
    KeynoteProfile() = default;
    explicit KeynoteProfile(const QVariantMap &dictionary) : QRXSlideOptionProfile(dictionary) {}

    static std::shared_ptr<KeynoteProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<KeynoteProfile> defaultProfile();
};

} // namespace qrx
