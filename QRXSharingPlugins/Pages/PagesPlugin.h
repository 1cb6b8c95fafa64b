#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The Pages output: puts an image or video into a Pages document by AppleScript.
class PagesPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(PagesPlugin)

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
