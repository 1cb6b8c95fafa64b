/*
 * Describes the Motiview output to the plugin framework: its texts and icon, and the handler and
 * profile classes behind it. The object holds no state and gives the same classes whatever is
 * captured.
 */
#include "MotiviewPlugin.h"

#include "MotiviewProfile.h"
#include "MotiviewShareHandler.h"
#include "MotiviewStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(MotiviewPlugin)

QString MotiviewPlugin::humanReadableDescription() const
{
    return motiview::tr("Import image captures to use as assets in a video project. Import video captures to edit "
                        "or use as source clips in a project.");
}

QString MotiviewPlugin::pluginName() const
{
    return motiview::tr("Motiview");
}

QString MotiviewPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(motiview::kBundleIdentifier));
}

QImage MotiviewPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Motiview"));
}

const QRXClass &MotiviewPlugin::shareHandlerClass() const
{
    return MotiviewShareHandler::staticClass();
}

const QRXProfileClass &MotiviewPlugin::profileClass() const
{
    return MotiviewProfile::staticClass();
}

QSet<QString> MotiviewPlugin::setOfSupportedUTITypes() const
{
    // Broader than the image type: public.item is a base type for files, so both the image and
    // video captures named in the description conform to it.
    return {QStringLiteral("public.item")};
}

} // namespace qrx
