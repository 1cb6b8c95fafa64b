#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The open-with-application output: the application chosen for the destination opens the capture.
class ProgramPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(ProgramPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    bool allowsMultipleInstances() const override { return true; }
    // Every file: whether the application opens it is tested per share.
    QSet<QString> setOfSupportedUTITypes() const override;
};

} // namespace qrx
