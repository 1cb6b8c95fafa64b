#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The education video platform output: signs in through the cloud account, uploads through its
// storage service and creates the media record and its link.
class LessoraPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(LessoraPlugin)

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
