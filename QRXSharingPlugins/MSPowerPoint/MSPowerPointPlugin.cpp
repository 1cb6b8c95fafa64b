/*
 * Describes the PowerPoint output to the plugin framework: its texts and icon, and the handler,
 * profile and settings view classes that belong together. The view edits the slide option in the
 * profile, and the handler reads it when sharing a single capture.
 */
#include "MSPowerPointPlugin.h"

#include "MSPowerPointProfile.h"
#include "MSPowerPointProfileViewController.h"
#include "MSPowerPointShareHandler.h"
#include "MSPowerPointStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(MSPowerPointPlugin)

QString MSPowerPointPlugin::humanReadableDescription() const
{
    return mspowerpoint::tr("Insert the image capture into a Microsoft PowerPoint presentation slide.");
}

QString MSPowerPointPlugin::pluginName() const
{
    return mspowerpoint::tr("Microsoft PowerPoint");
}

QString MSPowerPointPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(mspowerpoint::kBundleIdentifier));
}

QImage MSPowerPointPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-MSPowerPoint"));
}

const QRXClass &MSPowerPointPlugin::shareHandlerClass() const
{
    return MSPowerPointShareHandler::staticClass();
}

const QRXProfileViewControllerClass *MSPowerPointPlugin::profileViewControllerClass() const
{
    // The result is a pointer so that an output without settings can return null; this one has a
    // slide choice to show.
    return &MSPowerPointProfileViewController::staticClass();
}

const QRXProfileClass &MSPowerPointPlugin::profileClass() const
{
    return MSPowerPointProfile::staticClass();
}

QSet<QString> MSPowerPointPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.image")};
}

} // namespace qrx
