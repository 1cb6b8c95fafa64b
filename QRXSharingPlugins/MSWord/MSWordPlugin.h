#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The Word output: puts an image capture into a Microsoft Word document by AppleScript.
class MSWordPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(MSWordPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return false; }
    QSet<QString> setOfSupportedUTITypes() const override;
};

} // namespace qrx
