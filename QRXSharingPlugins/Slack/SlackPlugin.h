#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

namespace qrx {

// The Slack output: posts a capture file to a conversation of the signed-in user's workspace.
class SlackPlugin : public QRXSharingPluginProtocol, public QRXSharingPluginRedirectProtocol
{
    QRX_OBJECT(SlackPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return true; }
    QSet<QString> setOfSupportedUTITypes() const override;
    // The sign-in redirect the host hands back.
    QList<QRXSharingRedirectRoute> redirectRoutes() const override;
};

} // namespace qrx
