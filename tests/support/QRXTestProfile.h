#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

namespace qrx::test {

// A profile class of the tests' own: one "name" setting, valid when it is set, and a sign-out that
// counts its calls.
class QRXTestProfile : public QRXSharingProfileProtocol, public QRXSharingProfileSignOutProtocol
{
    QRX_OBJECT(QRXTestProfile)

public:
    QRXTestProfile() = default;
    explicit QRXTestProfile(const QVariantMap &dictionary);

    static std::shared_ptr<QRXTestProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<QRXTestProfile> defaultProfile();
    // Adds the class to the class registry (idempotent).
    static void registerClass();

    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return !name.isEmpty(); }
    void signOut() override { ++signOutCount; }

    QString name;
    int signOutCount = 0;

private:
    QString m_guid;
};

} // namespace qrx::test
