#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

namespace qrx {

// The YouTube output: uploads a video capture to the channel of the user's Google account, with a
// title, a description and a privacy setting, and hands back the watch link.
class YouTubePlugin : public QRXSharingPluginProtocol, public QRXSharingPluginRedirectProtocol
{
    QRX_OBJECT(YouTubePlugin)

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
