#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The video-editor output: hands captures to the maker's editor, which imports them as media.
class MotiviewPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(MotiviewPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override { return nullptr; }
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return false; }
    QSet<QString> setOfSupportedUTITypes() const override;
};

} // namespace qrx
