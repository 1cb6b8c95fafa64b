/*
 * Declares the object through which the host reaches the save-to-folder output, its class getters
 * leading to the handler, settings and profile types.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The save-to-folder output: copies the capture's file into a folder.
class FileSystemPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(FileSystemPlugin)

public:
    QString humanReadableDescription() const override;
    QString pluginName() const override;
    QString bundleIdentifier() const override;
    QImage pluginIcon() const override;
    const QRXClass &shareHandlerClass() const override;
    const QRXProfileViewControllerClass *profileViewControllerClass() const override;
    const QRXProfileClass &profileClass() const override;
    // Several profiles can stand side by side, one per target folder for example, yet they share
    // one last-used folder.
    bool allowsMultipleInstances() const override { return true; }
    QSet<QString> setOfSupportedUTITypes() const override;
};

} // namespace qrx
