#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

#include <optional>

namespace qrx {

// A Panopto destination. It has no settings: every Panopto profile publishes to the one account
// that PanoptoAPI::shared() keeps.
class PanoptoProfile : public QRXSharingProfileProtocol,
                       public QRXSharingProfileAuthFlowProtocol,
                       public QRXSharingProfileRedirectProtocol
{
    QRX_OBJECT(PanoptoProfile)

public:
    PanoptoProfile() = default;
    // The dictionary is ignored.
    explicit PanoptoProfile(const QVariantMap &dictionary);

    static std::shared_ptr<PanoptoProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<PanoptoProfile> defaultProfile();

    // Always empty.
    QVariantMap serializeToDictionary() override { return {}; }
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }

    // Without a stored account, starts the sign-in in the browser with the host's redirect URI.
    // Returns null; the completion is never called: the sign-in ends when the host hands the
    // redirect to PanoptoAPI::shared()->parseUrl().
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // The redirect of the sign-in PanoptoAPI::shared() started and has not read yet.
    bool awaitsRedirect(const QUrl &redirect) const override;

private:
    QString m_guid;
};

} // namespace qrx
