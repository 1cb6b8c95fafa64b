#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The Keynote output: puts an image or video on a Keynote slide by AppleScript.
class KeynotePlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(KeynotePlugin)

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
};

} // namespace qrx
