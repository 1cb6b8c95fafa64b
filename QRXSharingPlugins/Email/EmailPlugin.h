#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

namespace qrx {

// The mail output: a new Outlook message carrying the captures, attached or pasted into its body.
class EmailPlugin : public QRXSharingPluginProtocol
{
    QRX_OBJECT(EmailPlugin)

public:
    QString humanReadableDescription() const override;
    // The client's own name, never translated.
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
