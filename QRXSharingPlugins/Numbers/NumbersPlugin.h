#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The Numbers output: puts an image or video into a Numbers document by AppleScript.
class NumbersPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(NumbersPlugin)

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
