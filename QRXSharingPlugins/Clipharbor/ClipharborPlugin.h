#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The hosting-service output: uploads the capture and copies a link to it, or its embed code.
class ClipharborPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(ClipharborPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return true; }
    // PNG, JPEG, MPEG-4 and GIF.
    QSet<QString> setOfSupportedUTITypes() const override;
};

} // namespace qrx
