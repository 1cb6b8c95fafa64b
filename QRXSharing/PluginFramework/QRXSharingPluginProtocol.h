#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"

#include <QImage>
#include <QSet>
#include <QString>

namespace qrx {

class QRXClass;
class QRXProfileClass;
class QRXProfileViewControllerClass;

// The class-level facts about one output. The output manager holds one stateless instance of each
// plug-in class; every operation answers for the class.
class QRXSHARING_EXPORT QRXSharingPluginProtocol : public virtual QRXObject
{
public:
    // One sentence describing the output, from its string table.
    virtual QString humanReadableDescription() const = 0;
    // The output's display name, from its string table.
    virtual QString pluginName() const = 0;
    // "com.velmarine.shareplugin.<Name>": the key of lookups, profile records and profile files.
    virtual QString bundleIdentifier() const = 0;
    // The image resource "Output-<Name>".
    virtual QImage pluginIcon() const = 0;
    // The class whose new instance performs one share.
    virtual const QRXClass &shareHandlerClass() const = 0;
    // The settings view controller's class, or nullptr for outputs without settings.
    virtual const QRXProfileViewControllerClass *profileViewControllerClass() const = 0;
    virtual const QRXProfileClass &profileClass() const = 0;
    // Whether the host may keep more than one profile for the output.
    virtual bool allowsMultipleInstances() const = 0;
    // Type identifiers of the files the output accepts.
    virtual QSet<QString> setOfSupportedUTITypes() const = 0;
};

} // namespace qrx
