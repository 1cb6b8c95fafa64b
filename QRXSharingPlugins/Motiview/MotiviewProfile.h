#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <optional>

namespace qrx {

// The video-editor output has nothing to configure: a profile is only its guid.
class MotiviewProfile : public QRXSharingProfileProtocol
{
    QRX_OBJECT(MotiviewProfile)

public:
    MotiviewProfile() = default;
    // The dictionary holds nothing this profile reads.
    explicit MotiviewProfile(const QVariantMap &dictionary);

    static std::shared_ptr<MotiviewProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<MotiviewProfile> defaultProfile();

    QVariantMap serializeToDictionary() override { return {}; }
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

private:
    QString m_guid;
};

} // namespace qrx
