/*
 * Describes the Numbers output to the plugin framework: its texts, its icon, and the classes for
 * its share handler and profile.
 */
#include "NumbersPlugin.h"

#include "NumbersProfile.h"
#include "NumbersShareHandler.h"
#include "NumbersStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(NumbersPlugin)

QString NumbersPlugin::humanReadableDescription() const
{
    return numbers::tr("Insert the image or video into a Numbers document.");
}

QString NumbersPlugin::pluginName() const
{
    return numbers::tr("Numbers");
}

QString NumbersPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(numbers::kBundleIdentifier));
}

QImage NumbersPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Numbers"));
}

// Hands over the class, not an instance, as profileClass() does.
const QRXClass &NumbersPlugin::shareHandlerClass() const
{
    return NumbersShareHandler::staticClass();
}

// Null because the output has no settings to show.
const QRXProfileViewControllerClass *NumbersPlugin::profileViewControllerClass() const
{
    return nullptr;
}

const QRXProfileClass &NumbersPlugin::profileClass() const
{
    return NumbersProfile::staticClass();
}

// "public.item" is a very general type, so this set does not itself limit the output to images and
// videos.
QSet<QString> NumbersPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.item")};
}

} // namespace qrx
