#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The FTP output: uploads the capture's file to a folder on an FTP server.
class FTPPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(FTPPlugin)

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
