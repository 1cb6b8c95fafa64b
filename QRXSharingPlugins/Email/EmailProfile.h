#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QMutex>

#include <optional>

namespace qrx {

// The mail output's profile: whether the captures are pasted into the message body ("embedCapture",
// a Boolean) or attached (the default).
class EmailProfile : public QRXSharingProfileProtocol
{
    QRX_OBJECT(EmailProfile)

public:
    EmailProfile() = default;
    explicit EmailProfile(const QVariantMap &dictionary);

    static std::shared_ptr<EmailProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<EmailProfile> defaultProfile();
    // A new profile with the same setting; the guid is not copied.
    std::shared_ptr<EmailProfile> copy() const;

    QVariantMap serializeToDictionary() override;
    QString guid() const override;
    void setGuid(const QString &guid) override;
    bool isValid() const override { return true; }

    bool embedCapture() const;
    void setEmbedCapture(bool embed);

private:
    mutable QMutex m_mutex;
    QString m_guid;
    bool m_embedCapture = false;
};

} // namespace qrx
