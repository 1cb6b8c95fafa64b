/*
 * Describes the Keynote output to the plugin framework: its texts and icon, and the classes for
 * the share handler, the settings view and the profile. It keeps no state, so the methods can be
 * called in any order.
 */
#include "KeynotePlugin.h"

#include "KeynoteProfile.h"
#include "KeynoteProfileViewController.h"
#include "KeynoteShareHandler.h"
#include "KeynoteStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(KeynotePlugin)

QString KeynotePlugin::humanReadableDescription() const
{
    return keynote::tr("Insert the image or video into a Keynote document.");
}

QString KeynotePlugin::pluginName() const
{
    return keynote::tr("Keynote");
}

QString KeynotePlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(keynote::kBundleIdentifier));
}

QImage KeynotePlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Keynote"));
}

const QRXClass &KeynotePlugin::shareHandlerClass() const
{
    return KeynoteShareHandler::staticClass();
}

const QRXProfileViewControllerClass *KeynotePlugin::profileViewControllerClass() const
{
    return &KeynoteProfileViewController::staticClass();
}

const QRXProfileClass &KeynotePlugin::profileClass() const
{
    return KeynoteProfile::staticClass();
}

QSet<QString> KeynotePlugin::setOfSupportedUTITypes() const
{
    // public.item is the base type of files in general, so this admits more than the images and
    // videos named in the description.
    return {QStringLiteral("public.item")};
}

} // namespace qrx
