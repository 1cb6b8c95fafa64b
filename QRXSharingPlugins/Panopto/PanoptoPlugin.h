#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

namespace qrx {

// The Panopto output: publishes videos to the signed-in account's Panopto site.
class PanoptoPlugin : public QRXSharingPluginProtocol, public QRXSharingPluginRedirectProtocol
{
    QRX_OBJECT(PanoptoPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return true; }
    // MPEG-4 and QuickTime movies only.
    QSet<QString> setOfSupportedUTITypes() const override;
    // The sign-in redirect the host hands back.
    QList<QRXSharingRedirectRoute> redirectRoutes() const override;
};

} // namespace qrx
